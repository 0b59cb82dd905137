#pragma once

#include <cstdint>

/// One flag per sample dimension 0..COUNT-1: whether the current sample has already served that
/// dimension from its low-discrepancy sequence. A second request of the same dimension within one
/// sample would otherwise repeat the same point.
class DimensionFlags {
public:
    static constexpr int COUNT = 92;

    /// True (and the flag set) when `dimension` is in range and was not claimed since `clear`.
    bool claim(int dimension) {
        if (unsigned(dimension) >= unsigned(COUNT)) return false;
        const std::uint64_t bit = std::uint64_t(1) << (dimension & 63);
        std::uint64_t& word = words[dimension >> 6];
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    void clear() { words[0] = words[1] = 0; }

private:
    std::uint64_t words[2] = {0, 0};
};
