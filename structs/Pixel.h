#pragma once

#include <cstdint>

#include "core/Export.h"

/// Integer pixel coordinates (or an image resolution): x to the right, y down.
class Pixel {
public:
    int32_t x = 0;
    int32_t y = 0;

    constexpr Pixel() = default;
    constexpr Pixel(int32_t x, int32_t y) : x(x), y(y) {}

    static const Pixel ZERO;

    friend constexpr bool operator==(const Pixel&, const Pixel&) = default;
};

constexpr Pixel operator+(const Pixel& a, const Pixel& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Pixel operator-(const Pixel& a, const Pixel& b) { return {a.x - b.x, a.y - b.y}; }
