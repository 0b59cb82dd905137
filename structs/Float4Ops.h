#pragma once

#include <immintrin.h>

#include <type_traits>

/// Lane-wise arithmetic shared by the engine's four-float SIMD value types (Pos, Dir, Rgb, XYZ).
///
/// The derived type owns the storage: a union of `__m128 m` and `float f[4]` (plus named lanes),
/// and a constructor from `__m128`. Only the first three lanes carry meaning; the fourth is
/// whatever the arithmetic leaves there (possibly NaN after 0/0), so every horizontal operation
/// and comparison here looks at lanes 0..2 only.
///
/// `Difference` is the type of `a - b`: the derived type itself, except for points, whose
/// difference is a direction.
///
/// NaN behaviour follows the SSE instructions and is relied on elsewhere: `min(a, b)` and
/// `max(a, b)` return the lane of `b` when either lane is NaN, so `min(p, box.min)` ignores a NaN
/// point.
template <class Derived, class Difference = Derived>
class Float4Ops {
public:
    float operator[](int axis) const { return self().f[axis]; }
    float& operator[](int axis) { return self().f[axis]; }

    // Componentwise arithmetic.
    friend Derived operator+(const Derived& a, const Derived& b) {
        return Derived(_mm_add_ps(a.m, b.m));
    }
    friend Difference operator-(const Derived& a, const Derived& b) {
        return Difference(_mm_sub_ps(a.m, b.m));
    }
    friend Derived operator*(const Derived& a, const Derived& b) {
        return Derived(_mm_mul_ps(a.m, b.m));
    }
    friend Derived operator/(const Derived& a, const Derived& b) {
        return Derived(_mm_div_ps(a.m, b.m));
    }
    friend Derived operator-(const Derived& a) {
        return Derived(_mm_xor_ps(a.m, _mm_set1_ps(-0.f)));
    }

    // Scalar arithmetic.
    friend Derived operator*(const Derived& a, float s) {
        return Derived(_mm_mul_ps(a.m, _mm_set1_ps(s)));
    }
    friend Derived operator*(float s, const Derived& a) {
        return Derived(_mm_mul_ps(_mm_set1_ps(s), a.m));
    }
    friend Derived operator/(const Derived& a, float s) {
        return Derived(_mm_div_ps(a.m, _mm_set1_ps(s)));
    }

    Derived& operator+=(const Derived& b) { return self() = self() + b; }
    Derived& operator-=(const Derived& b) requires std::is_same_v<Difference, Derived> {
        return self() = self() - b;
    }
    Derived& operator*=(const Derived& b) { return self() = self() * b; }
    Derived& operator/=(const Derived& b) { return self() = self() / b; }
    Derived& operator*=(float s) { return self() = self() * s; }
    Derived& operator/=(float s) { return self() = self() / s; }

    /// Exact comparison of the three meaningful lanes (NaN never compares equal).
    friend bool operator==(const Derived& a, const Derived& b) {
        return (_mm_movemask_ps(_mm_cmpeq_ps(a.m, b.m)) & 7) == 7;
    }

    friend Derived min(const Derived& a, const Derived& b) { return Derived(_mm_min_ps(a.m, b.m)); }
    friend Derived max(const Derived& a, const Derived& b) { return Derived(_mm_max_ps(a.m, b.m)); }
    friend Derived abs(const Derived& a) { return Derived(_mm_andnot_ps(_mm_set1_ps(-0.f), a.m)); }
    /// a * b + c in every lane, with a single rounding.
    friend Derived fmadd(const Derived& a, const Derived& b, const Derived& c) {
        return Derived(_mm_fmadd_ps(a.m, b.m, c.m));
    }
    /// a + (b - a) * t.
    friend Derived lerp(const Derived& a, const Derived& b, float t) {
        return Derived(_mm_fmadd_ps(_mm_sub_ps(b.m, a.m), _mm_set1_ps(t), a.m));
    }

    /// Sum of the products of the three meaningful lanes.
    friend float dot(const Derived& a, const Derived& b) {
        return _mm_cvtss_f32(_mm_dp_ps(a.m, b.m, 0x71));
    }

    float maxComponent() const {
        const __m128 v = self().m;
        const __m128 m = _mm_max_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
    }
    float minComponent() const {
        const __m128 v = self().m;
        const __m128 m = _mm_min_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
    }
    /// x + y + z.
    float sum() const { return _mm_cvtss_f32(_mm_dp_ps(self().m, _mm_set1_ps(1.f), 0x71)); }
    /// (x + y + z) / 3, the engine's scalar summary of a colour.
    float average() const { return sum() * (1.f / 3.f); }

    bool isZero() const {
        return (_mm_movemask_ps(_mm_cmpeq_ps(self().m, _mm_setzero_ps())) & 7) == 7;
    }
    /// No lane is NaN or infinite.
    bool isFinite() const {
        const __m128 v = self().m;
        // x - x is 0 for finite x and NaN for NaN and both infinities.
        return (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps())) & 7) == 7;
    }

protected:
    Float4Ops() = default;

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    Derived& self() { return static_cast<Derived&>(*this); }
};
