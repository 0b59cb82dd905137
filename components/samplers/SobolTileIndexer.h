#pragma once

#include <cstdint>

#include "core/Export.h"

/// Finds the indices of the two-dimensional Sobol sequence (matrices 0 and 1, XOR-scrambled) whose
/// points fall into one cell of a 2^k x 2^k grid over [0, 1)^2, so that a tile of 2^k x 2^k
/// pixels can share one sequence and each pixel visit only its own points.
///
/// The two matrices form a (0, 2)-sequence: every aligned block of 2^2k consecutive indices puts
/// exactly one point into each cell. Writing an index of block B as i = B 2^2k + h 2^k + l: the
/// radical inverse makes the cell column depend only on l (bit-reversed), and the top k rows of
/// matrix 1 over the bits of h form an invertible k x k matrix over GF(2), so h follows from the
/// cell row by one precomputed inverse (Grünschloß, Raab and Keller, "Enumerating quasi-Monte Carlo
/// point sequences in elementary intervals", MCQMC 2010).
class SobolTileIndexer {
public:
    /// Largest k: 2^16 x 2^16 pixels per tile; blocks of 2^32 indices still leave 2^20 samples
    /// per pixel in the 52 index bits of the matrices.
    static constexpr int MAX_EXPONENT = 16;

    /// The index of block `block` whose point falls into cell (cellX, cellY) of the 2^k grid,
    /// 0 <= cellX, cellY < 2^k, for the scrambles of matrices 0 and 1. The block number wraps
    /// where the matrices' index bits end. For k = 0 the index is `block`.
    static std::uint64_t indexInCell(int k, std::uint32_t cellX, std::uint32_t cellY,
                                     std::uint64_t block, std::uint32_t scrambleX,
                                     std::uint32_t scrambleY);
};
