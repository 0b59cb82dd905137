#pragma once

#include <immintrin.h>

namespace FastMath {

/// Sine and cosine of four angles at once, single precision, after the Cephes library's sinf and
/// cosf (S. L. Moshier): reduction to the octant by 4/pi, Cody-Waite reduction with pi/4 split in
/// three parts, and minimax polynomials on [-pi/4, pi/4]. Accurate to a few ulp for |x| < 8192.
inline void sincos4(__m128 x, __m128& sinOut, __m128& cosOut) {
    const __m128 signMask = _mm_set1_ps(-0.f);
    __m128 signSin = _mm_and_ps(x, signMask);
    x = _mm_andnot_ps(signMask, x);  // |x|

    // j = (int)(|x| * 4/pi), rounded up to even so that y = j * pi/4 is the nearest octant start.
    __m128i j = _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.27323954473516f)));
    j = _mm_add_epi32(j, _mm_set1_epi32(1));
    j = _mm_and_si128(j, _mm_set1_epi32(~1));
    const __m128 y = _mm_cvtepi32_ps(j);

    // Which polynomial gives sine (bit 1 of j) and the signs (bit 2).
    const __m128i polySelect =
        _mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(2)), _mm_setzero_si128());
    const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(polySelect, _mm_setzero_si128()));
    const __m128 flipSin =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, _mm_set1_epi32(4)), 29));
    const __m128i jc = _mm_sub_epi32(j, _mm_set1_epi32(2));
    const __m128 flipCos =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_andnot_si128(jc, _mm_set1_epi32(4)), 29));
    signSin = _mm_xor_ps(signSin, flipSin);

    // x - y * pi/4 in three steps, so the reduction keeps full precision.
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(0.78515625f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(2.4187564849853515625e-4f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(3.77489497744594108e-8f)));
    const __m128 z = _mm_mul_ps(x, x);

    // cos on [-pi/4, pi/4]
    __m128 c = _mm_set1_ps(2.443315711809948e-5f);
    c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(-1.388731625493765e-3f));
    c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(4.166664568298827e-2f));
    c = _mm_mul_ps(_mm_mul_ps(c, z), z);
    c = _mm_sub_ps(c, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    c = _mm_add_ps(c, _mm_set1_ps(1.f));

    // sin on [-pi/4, pi/4]
    __m128 s = _mm_set1_ps(-1.9515295891e-4f);
    s = _mm_add_ps(_mm_mul_ps(s, z), _mm_set1_ps(8.3321608736e-3f));
    s = _mm_add_ps(_mm_mul_ps(s, z), _mm_set1_ps(-1.6666654611e-1f));
    s = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(s, z), x), x);

    // Octants 1, 2, 5, 6 swap the polynomials.
    const __m128 sinPoly = _mm_or_ps(_mm_and_ps(swap, c), _mm_andnot_ps(swap, s));
    const __m128 cosPoly = _mm_or_ps(_mm_and_ps(swap, s), _mm_andnot_ps(swap, c));
    sinOut = _mm_xor_ps(sinPoly, signSin);
    cosOut = _mm_xor_ps(cosPoly, flipCos);
}

/// Scalar convenience over the four-lane version.
inline void sincos(float x, float& s, float& c) {
    __m128 vs, vc;
    sincos4(_mm_set1_ps(x), vs, vc);
    s = _mm_cvtss_f32(vs);
    c = _mm_cvtss_f32(vc);
}

}  // namespace FastMath
