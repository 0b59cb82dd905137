#pragma once

#include <bit>
#include <cstdint>

/// A uniform float in [0, 1) from the 23 most significant bits of `r`: they become the mantissa of
/// a float in [1, 2), from which 1 is subtracted. Exact (every result is representable) and a bit
/// operation instead of an int-to-float conversion and a multiply; never returns 1.
inline float toUnitFloat(std::uint32_t r) {
    return std::bit_cast<float>((r >> 9) | 0x3F800000u) - 1.f;
}
