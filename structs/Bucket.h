#pragma once

#include <cstdint>

#include "structs/Pixel.h"

/// A rectangle of pixels from `start` (inclusive) to `end` (exclusive) on both axes: the pixels
/// (x, y) with start.x <= x < end.x and start.y <= y < end.y.
class Bucket {
public:
    Pixel start;
    Pixel end;

    constexpr Bucket() = default;
    constexpr Bucket(Pixel start, Pixel end) : start(start), end(end) {}
    constexpr Bucket(int32_t startX, int32_t startY, int32_t endX, int32_t endY)
        : start(startX, startY), end(endX, endY) {}

    /// Pixel columns; 0 when end.x <= start.x.
    constexpr int32_t width() const { return end.x > start.x ? end.x - start.x : 0; }
    /// Pixel rows; 0 when end.y <= start.y.
    constexpr int32_t height() const { return end.y > start.y ? end.y - start.y : 0; }
    /// Pixel count, in 64 bits since the product of two 32-bit extents can exceed 32.
    constexpr int64_t area() const { return int64_t(width()) * height(); }
    constexpr bool isEmpty() const { return width() == 0 || height() == 0; }
    constexpr bool contains(const Pixel& p) const {
        return p.x >= start.x && p.x < end.x && p.y >= start.y && p.y < end.y;
    }

    friend constexpr bool operator==(const Bucket&, const Bucket&) = default;
};
