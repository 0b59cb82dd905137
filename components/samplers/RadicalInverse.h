#pragma once

#include <algorithm>
#include <cstdint>

/// The base-BASE radical inverse phi_b(i) = sum_k d_k b^-(k+1) over the base-b digits d_k of i,
/// least significant first (Halton 1960): the van der Corput sequence of base b. Accumulated in
/// floats with the factor 1/b, digit by digit.
///
/// For large i the float sum can round up to 1 (for example phi_2(2^25 - 1) = 1 - 2^-25), so the
/// result is clamped to the largest float below 1 to keep it inside [0, 1).
template <std::uint32_t BASE>
inline float radicalInverse(std::uint32_t i) {
    constexpr float INV_BASE = 1.f / float(BASE);
    float result = 0.f;
    float factor = INV_BASE;
    while (i != 0) {
        const std::uint32_t next = i / BASE;
        result += float(i - next * BASE) * factor;
        factor *= INV_BASE;
        i = next;
    }
    return std::min(result, 0x1.fffffep-1f);
}
