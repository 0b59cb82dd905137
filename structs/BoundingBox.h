#pragma once

#include <immintrin.h>
#include <limits>

#include "structs/Pos.h"

/// An axis-aligned box given by its minimum and maximum corners, for point types with
/// componentwise `min`, `max`, `+`, `-` and scaling (in practice `Pos`).
///
/// The default box is empty: min = +infinity and max = -infinity on every axis, so that including
/// anything replaces both corners. A box is empty when min > max on any axis, that is when it
/// contains no point; boxes grown only through `include` are inverted on all three axes or on
/// none. A box whose min equals its max on some axis (a flat or point box) is not empty.
namespace BoundingBoxDetail {
// The corners are named min and max, which hides the componentwise functions of the same names
// inside the class; these reach them through argument-dependent lookup.
template <class T>
T lower(const T& a, const T& b) {
    return min(a, b);
}
template <class T>
T upper(const T& a, const T& b) {
    return max(a, b);
}
}  // namespace BoundingBoxDetail

template <class T>
class BoundingBox {
public:
    T min{std::numeric_limits<float>::infinity()};
    T max{-std::numeric_limits<float>::infinity()};

    BoundingBox() = default;
    BoundingBox(const T& min, const T& max) : min(min), max(max) {}

    /// Grows the box to contain `p`. NaN lanes of `p` are ignored: the SSE min/max return their
    /// second operand when either is NaN.
    void include(const T& p) {
        min = BoundingBoxDetail::lower(p, min);
        max = BoundingBoxDetail::upper(p, max);
    }

    /// Grows the box to contain `box`; including an empty box changes nothing.
    void include(const BoundingBox& box) {
        min = BoundingBoxDetail::lower(box.min, min);
        max = BoundingBoxDetail::upper(box.max, max);
    }

    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    bool contains(const T& p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z &&
               p.z <= max.z;
    }

    /// max - min; meaningless (negative infinities) for an empty box.
    auto diagonal() const { return max - min; }

    /// (min + max) / 2; NaN for an empty box.
    T center() const { return (min + max) * 0.5f; }

    /// Surface area 2 (dx dy + dy dz + dz dx), the SAH cost measure; 0 for an empty box. One dot
    /// product of d and d rotated (y, z, x), rounded the same way wherever a build compares areas.
    float surfaceArea() const {
        const __m128 d = BoundingBoxDetail::upper(diagonal(), decltype(diagonal())(0.f)).m;
        const __m128 dYzx = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1));
        return 2.f * _mm_cvtss_f32(_mm_dp_ps(d, dYzx, 0x71));
    }

    /// The axis (0, 1, 2) of the largest extent; the first such axis on ties.
    int longestAxis() const {
        const auto d = diagonal();
        return d.x >= d.y ? (d.x >= d.z ? 0 : 2) : (d.y >= d.z ? 1 : 2);
    }

    friend bool operator==(const BoundingBox& a, const BoundingBox& b) {
        return a.min == b.min && a.max == b.max;
    }
};
