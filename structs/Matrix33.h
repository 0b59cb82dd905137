#pragma once

#include "core/Export.h"
#include "structs/Dir.h"

/// A 3x3 matrix stored as three row vectors: shading frames and the linear part of transforms.
class Matrix33 {
public:
    Dir rows[3];

    constexpr Matrix33() = default;
    constexpr Matrix33(const Dir& row0, const Dir& row1, const Dir& row2)
        : rows{row0, row1, row2} {}

    /// Rows UNIT_X, UNIT_Y, UNIT_Z.
    static const Matrix33 IDENTITY;

    const Dir& operator[](int row) const { return rows[row]; }
    Dir& operator[](int row) { return rows[row]; }

    Matrix33 transposed() const {
        __m128 r0 = rows[0].m, r1 = rows[1].m, r2 = rows[2].m, r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        return Matrix33(Dir(r0), Dir(r1), Dir(r2));
    }

    float determinant() const { return dot(rows[0], cross(rows[1], rows[2])); }

    /// The inverse by cofactors: the columns of M^-1 are (r1 x r2, r2 x r0, r0 x r1) / det.
    /// A singular matrix gives infinite or NaN entries.
    Matrix33 inverse() const {
        const Dir c0 = cross(rows[1], rows[2]);
        const Dir c1 = cross(rows[2], rows[0]);
        const Dir c2 = cross(rows[0], rows[1]);
        const float invDet = 1.f / dot(rows[0], c0);
        return Matrix33(c0 * invDet, c1 * invDet, c2 * invDet).transposed();
    }

    friend bool operator==(const Matrix33& a, const Matrix33& b) {
        return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1] && a.rows[2] == b.rows[2];
    }
};

/// M d: the dot products of the rows with d.
inline Dir operator*(const Matrix33& a, const Dir& d) {
    return Dir(dot(a.rows[0], d), dot(a.rows[1], d), dot(a.rows[2], d));
}

inline Matrix33 operator*(const Matrix33& a, const Matrix33& b) {
    // Row i of the product is sum_k a[i][k] * b.row[k].
    Matrix33 result;
    for (int i = 0; i < 3; ++i) {
        const Dir& r = a.rows[i];
        result.rows[i] =
            fmadd(Dir(r.x), b.rows[0], fmadd(Dir(r.y), b.rows[1], Dir(r.z) * b.rows[2]));
    }
    return result;
}
