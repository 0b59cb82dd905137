#pragma once

#include "core/Export.h"
#include "structs/Matrix33.h"
#include "structs/Pos.h"

/// An affine transform: three rows of four floats, the first three columns the linear part and the
/// fourth the translation. It acts as the 4x4 matrix whose last row is (0, 0, 0, 1): a point p maps
/// to row_i . (p.x, p.y, p.z, 1), a direction d to row_i . (d.x, d.y, d.z, 0).
class RARAZO_API AffineTm {
public:
    __m128 rows[3];

    /// The identity.
    constexpr AffineTm() : rows{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}} {}
    /// The rows (m00 m01 m02 m03), (m10 ..), (m20 ..), row-major.
    constexpr AffineTm(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                       float m13, float m20, float m21, float m22, float m23)
        : rows{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}} {}
    constexpr AffineTm(__m128 row0, __m128 row1, __m128 row2) : rows{row0, row1, row2} {}
    AffineTm(const Matrix33& linear, const Dir& translation) {
        const __m128 t = translation.m;
        // Insert lane i of the translation as lane 3 of row i.
        rows[0] = _mm_insert_ps(linear.rows[0].m, t, 0x30);
        rows[1] = _mm_insert_ps(linear.rows[1].m, t, 0x70);
        rows[2] = _mm_insert_ps(linear.rows[2].m, t, 0xB0);
    }

    static const AffineTm IDENTITY;

    float operator()(int row, int column) const { return rows[row][column]; }

    Matrix33 getLinear() const {
        const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        return Matrix33(Dir(_mm_and_ps(rows[0], mask)), Dir(_mm_and_ps(rows[1], mask)),
                        Dir(_mm_and_ps(rows[2], mask)));
    }
    Dir getTranslation() const {
        __m128 r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        return Dir(r3);
    }

    /// The inverse of the 4x4 matrix: the linear part inverted by cofactors over its determinant
    /// and the translation -L^-1 t. A singular linear part gives infinite or NaN entries.
    AffineTm inverse() const {
        const Matrix33 inv = getLinear().inverse();
        return AffineTm(inv, -(inv * getTranslation()));
    }

    /// Transforms the first three lanes of `v`, with `v`'s fourth lane replaced by `w` (1 for
    /// points, 0 for directions and colours). The three row products are summed horizontally in
    /// two steps: hadd(hadd(a, b), hadd(c, c)) holds (sum a, sum b, sum c, sum c).
    __m128 transform(__m128 v, float w) const {
        const __m128 v1 = _mm_insert_ps(v, _mm_set_ss(w), 0x30);
        const __m128 a = _mm_mul_ps(rows[0], v1);
        const __m128 b = _mm_mul_ps(rows[1], v1);
        const __m128 c = _mm_mul_ps(rows[2], v1);
        const __m128 cc = _mm_hadd_ps(c, c);
        return _mm_hadd_ps(_mm_hadd_ps(a, b), cc);
    }

    friend bool operator==(const AffineTm& a, const AffineTm& b) {
        const __m128 eq = _mm_and_ps(
            _mm_and_ps(_mm_cmpeq_ps(a.rows[0], b.rows[0]), _mm_cmpeq_ps(a.rows[1], b.rows[1])),
            _mm_cmpeq_ps(a.rows[2], b.rows[2]));
        return _mm_movemask_ps(eq) == 15;
    }
};

/// The point transform: translates.
inline Pos operator*(const AffineTm& tm, const Pos& p) { return Pos(tm.transform(p.m, 1.f)); }

/// The direction transform: the linear part only.
inline Dir operator*(const AffineTm& tm, const Dir& d) { return Dir(tm.transform(d.m, 0.f)); }

/// The product as 4x4 matrices with last row (0, 0, 0, 1): (a * b) p = a (b p).
inline AffineTm operator*(const AffineTm& a, const AffineTm& b) {
    // Row i of the product is sum_k a[i][k] * b.row[k] + a[i][3] * (0, 0, 0, 1).
    const __m128 lastRow = _mm_setr_ps(0.f, 0.f, 0.f, 1.f);
    __m128 out[3];
    for (int i = 0; i < 3; ++i) {
        const __m128 r = a.rows[i];
        __m128 acc = _mm_mul_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)), lastRow);
        acc = _mm_fmadd_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2)), b.rows[2], acc);
        acc = _mm_fmadd_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)), b.rows[1], acc);
        out[i] = _mm_fmadd_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0)), b.rows[0], acc);
    }
    return AffineTm(out[0], out[1], out[2]);
}

/// Every entry scaled, translation included; with `+` this interpolates transforms row by row
/// (motion blur).
inline AffineTm operator*(const AffineTm& a, float s) {
    const __m128 v = _mm_set1_ps(s);
    return AffineTm(_mm_mul_ps(a.rows[0], v), _mm_mul_ps(a.rows[1], v), _mm_mul_ps(a.rows[2], v));
}
inline AffineTm operator*(float s, const AffineTm& a) { return a * s; }

inline AffineTm operator+(const AffineTm& a, const AffineTm& b) {
    return AffineTm(_mm_add_ps(a.rows[0], b.rows[0]), _mm_add_ps(a.rows[1], b.rows[1]),
                    _mm_add_ps(a.rows[2], b.rows[2]));
}

/// The transform whose rows are a's rows plus (b's rows - a's rows) t.
inline AffineTm lerp(const AffineTm& a, const AffineTm& b, float t) {
    const __m128 v = _mm_set1_ps(t);
    return AffineTm(_mm_fmadd_ps(_mm_sub_ps(b.rows[0], a.rows[0]), v, a.rows[0]),
                    _mm_fmadd_ps(_mm_sub_ps(b.rows[1], a.rows[1]), v, a.rows[1]),
                    _mm_fmadd_ps(_mm_sub_ps(b.rows[2], a.rows[2]), v, a.rows[2]));
}
