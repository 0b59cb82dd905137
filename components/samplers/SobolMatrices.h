#pragma once

#include <bit>
#include <cstdint>

#include "core/Export.h"

/// Generator matrices of the base-2 Sobol sequence, one per dimension, each as SOBOL_COLUMNS
/// 32-bit columns: column k is what index bit k contributes to the 32 most significant bits of a
/// point. Matrix 0 is the radical inverse (columns 0x80000000 >> k), matrix j >= 1 the Joe-Kuo
/// dimension j + 1 (scripts/gen_sobol_matrices.py). 52 columns take 64-bit indices past 2^32
/// points, which a tile of many pixels sharing one sequence reaches.
inline constexpr int SOBOL_MATRIX_COUNT = 184;
inline constexpr int SOBOL_COLUMNS = 52;

extern const std::uint32_t SOBOL_MATRICES[SOBOL_MATRIX_COUNT][SOBOL_COLUMNS];

/// The 32-bit Sobol value of dimension `matrix` at `index`, XOR-scrambled: scramble XOR the
/// columns of the set index bits (bits past SOBOL_COLUMNS are ignored). XOR with a constant is a
/// random digit scramble: it keeps every elementary-interval (net) property of the sequence.
inline std::uint32_t sobolSample(int matrix, std::uint64_t index, std::uint32_t scramble) {
    const std::uint32_t* columns = SOBOL_MATRICES[matrix];
    std::uint32_t value = scramble;
    index &= (std::uint64_t(1) << SOBOL_COLUMNS) - 1;
    for (; index != 0; index &= index - 1) value ^= columns[std::countr_zero(index)];
    return value;
}

/// The XOR scramble of matrix `matrix` in a stream whose scrambles all derive from one 32-bit
/// `key`: MurmurHash3's 32-bit finaliser (A. Appleby) of key + matrix * 0x9E3779B9. A
/// full-avalanche hash matters here: scrambles that differ in structured ways (the same one for
/// both coordinates of a point, or a weak mix of neighbouring matrix numbers) would tie the points
/// of different pixels together, for instance fix x XOR y at every sample index for all pixels.
inline std::uint32_t sobolScramble(std::uint32_t key, int matrix) {
    std::uint32_t h = key + std::uint32_t(matrix) * 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
