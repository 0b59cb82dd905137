#include "components/samplers/SobolTileIndexer.h"

#include <array>
#include <bit>

#include "components/samplers/SobolMatrices.h"
#include "core/Exception.h"

namespace {

using Inverse = std::array<std::uint32_t, SobolTileIndexer::MAX_EXPONENT>;

std::uint32_t reverseBits(std::uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// Top k bits of a 32-bit value (k >= 1).
std::uint32_t top(std::uint32_t value, int k) { return value >> (32 - k); }

// inverse[b] = the k index bits h (index bits k..2k-1) whose matrix-1 contribution to the top k
// bits of a point is exactly bit b. Gauss-Jordan elimination over GF(2) on the columns.
Inverse invert(int k) {
    const std::uint32_t* c1 = SOBOL_MATRICES[1];
    std::uint32_t value[SobolTileIndexer::MAX_EXPONENT];
    Inverse combination{};
    for (int c = 0; c < k; ++c) {
        value[c] = top(c1[k + c], k);
        combination[c] = 1u << c;
    }
    for (int pivot = 0; pivot < k; ++pivot) {
        const std::uint32_t bit = 1u << pivot;
        int row = pivot;
        while (row < k && !(value[row] & bit)) ++row;
        // Cannot happen for a (0, 2)-sequence; a corrupted table must not loop or misindex.
        if (row == k) Exception::todoAt("components/samplers/SobolTileIndexer", 39);
        std::swap(value[row], value[pivot]);
        std::swap(combination[row], combination[pivot]);
        for (int other = 0; other < k; ++other) {
            if (other != pivot && (value[other] & bit)) {
                value[other] ^= value[pivot];
                combination[other] ^= combination[pivot];
            }
        }
    }
    return combination;
}

const std::array<Inverse, SobolTileIndexer::MAX_EXPONENT + 1>& inverses() {
    static const auto table = [] {
        std::array<Inverse, SobolTileIndexer::MAX_EXPONENT + 1> t{};
        for (int k = 1; k <= SobolTileIndexer::MAX_EXPONENT; ++k) t[k] = invert(k);
        return t;
    }();
    return table;
}

}  // namespace

std::uint64_t SobolTileIndexer::indexInCell(int k, std::uint32_t cellX, std::uint32_t cellY,
                                            std::uint64_t block, std::uint32_t scrambleX,
                                            std::uint32_t scrambleY) {
    if (k == 0) return block & ((std::uint64_t(1) << SOBOL_COLUMNS) - 1);
    const std::uint32_t* c1 = SOBOL_MATRICES[1];
    const int blockShift = 2 * k;
    block &= (std::uint64_t(1) << (SOBOL_COLUMNS - blockShift)) - 1;

    // Matrix 0 maps index bit j to point bit 31 - j: the cell column fixes the low k index bits
    // (reversed), and nothing else touches the top k bits of x.
    const std::uint32_t low = reverseBits(cellX ^ top(scrambleX, k)) >> (32 - k);

    // The cell row is what matrix 1 must give over the middle bits h once the scramble, the low
    // bits and the block have made their contribution.
    std::uint32_t row = cellY ^ top(scrambleY, k);
    for (std::uint32_t bits = low; bits != 0; bits &= bits - 1)
        row ^= top(c1[std::countr_zero(bits)], k);
    for (std::uint64_t bits = block; bits != 0; bits &= bits - 1) {
        row ^= top(c1[blockShift + std::countr_zero(bits)], k);
    }
    const Inverse& inverse = inverses()[k];
    std::uint32_t middle = 0;
    for (std::uint32_t bits = row; bits != 0; bits &= bits - 1)
        middle ^= inverse[std::countr_zero(bits)];

    return (block << blockShift) | (std::uint64_t(middle) << k) | low;
}
