#pragma once

#include "core/Export.h"
#include "structs/Float4Ops.h"

class Pos;

/// A direction or difference vector: three floats in the first three lanes of an SSE register.
/// The fourth lane (`w`) carries no meaning.
class RARAZO_API Dir : public Float4Ops<Dir> {
public:
    union {
        __m128 m;
        float f[4];
        struct {
            float x, y, z, w;
        };
    };

    constexpr Dir() : m{0.f, 0.f, 0.f, 0.f} {}
    constexpr Dir(float x, float y, float z) : m{x, y, z, 0.f} {}
    constexpr explicit Dir(float v) : m{v, v, v, 0.f} {}
    constexpr explicit Dir(__m128 m) : m(m) {}
    /// The vector from the origin to `p`.
    explicit Dir(const Pos& p);

    static const Dir ZERO;
    static const Dir ONES;
    static const Dir NEGATIVE_ONES;
    static const Dir UNIT_X;
    static const Dir UNIT_Y;
    static const Dir UNIT_Z;
};

static_assert(sizeof(Dir) == 16 && alignof(Dir) == 16);

inline Dir cross(const Dir& a, const Dir& b) {
    // a x b = (a * b.yzx - a.yzx * b).yzx: three shuffles instead of four.
    const __m128 aYzx = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bYzx = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 c = _mm_fmsub_ps(a.m, bYzx, _mm_mul_ps(aYzx, b.m));
    return Dir(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1)));
}

inline float lengthSqr(const Dir& d) { return dot(d, d); }

inline float length(const Dir& d) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_dp_ps(d.m, d.m, 0x71))); }

/// d / |d|. The hardware reciprocal square root (12 bits) is refined by one Newton-Raphson step,
/// r' = r (1.5 - 0.5 x r^2), which brings the relative error to about 2^-22. A zero, infinite or
/// NaN vector gives NaN lanes.
inline Dir normalize(const Dir& d) {
    const __m128 lenSqr = _mm_dp_ps(d.m, d.m, 0x7F);
    const __m128 r = _mm_rsqrt_ps(lenSqr);
    const __m128 halfXr = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), lenSqr), r);
    const __m128 refined = _mm_mul_ps(r, _mm_fnmadd_ps(halfXr, r, _mm_set1_ps(1.5f)));
    return Dir(_mm_mul_ps(d.m, refined));
}
