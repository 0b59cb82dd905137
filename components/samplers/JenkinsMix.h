#pragma once

#include <cstdint>

/// Bob Jenkins' 96-bit mix (lookup2, "Algorithm alley: hash functions", Dr. Dobb's Journal, 1997):
/// every input bit affects every bit of the result. Turns small or similar seeds into unrelated
/// generator states. Returns the mixed third word.
constexpr std::uint32_t jenkinsMix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // clang-format off
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    // clang-format on
    return c;
}
