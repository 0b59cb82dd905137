// GCC 12 reports the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics as maybe uninitialised once they are inlined into a target("avx512f") function (a
// false positive that later releases no longer give); the warning points into the compiler's
// headers, so it is switched off for this file before they are included.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "misc/frameBuffer/DisplayMappingAvx512.h"

#include <immintrin.h>

namespace {

#define AVX512_INLINE [[gnu::target("avx512f"), gnu::always_inline]] inline

/// ColorMappingDetail::powApprox8 on sixteen lanes, operation for operation.
AVX512_INLINE __m512 powApprox16(__m512 x, __m512 p) {
    const __m512i bits = _mm512_castps_si512(x);
    const __m512 e = _mm512_cvtepi32_ps(
        _mm512_sub_epi32(_mm512_and_si512(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(0xFF)),
                         _mm512_set1_epi32(127)));
    const __m512 f = _mm512_castsi512_ps(_mm512_or_si512(
        _mm512_and_si512(bits, _mm512_set1_epi32(0x007FFFFF)), _mm512_set1_epi32(0x3F800000)));
    __m512 poly = _mm512_set1_ps(0.05965155f);
    poly = _mm512_fmadd_ps(poly, f, _mm512_set1_ps(-0.46572563f));
    poly = _mm512_fmadd_ps(poly, f, _mm512_set1_ps(1.4811665f));
    poly = _mm512_fmadd_ps(poly, f, _mm512_set1_ps(-2.5207496f));
    poly = _mm512_fmadd_ps(poly, f, _mm512_set1_ps(2.8882704f));
    const __m512 log2x = _mm512_fmadd_ps(poly, _mm512_sub_ps(f, _mm512_set1_ps(1.f)), e);

    __m512 t = _mm512_mul_ps(log2x, p);
    t = _mm512_min_ps(_mm512_max_ps(t, _mm512_set1_ps(-126.99999f)), _mm512_set1_ps(129.f));
    const __m512i i = _mm512_cvtps_epi32(_mm512_sub_ps(t, _mm512_set1_ps(0.5f)));
    const __m512 r = _mm512_sub_ps(t, _mm512_cvtepi32_ps(i));
    __m512 exp2r = _mm512_set1_ps(0.07802452f);
    exp2r = _mm512_fmadd_ps(exp2r, r, _mm512_set1_ps(0.22606716f));
    exp2r = _mm512_fmadd_ps(exp2r, r, _mm512_set1_ps(0.69583356f));
    exp2r = _mm512_fmadd_ps(exp2r, r, _mm512_set1_ps(0.9999252f));
    const __m512 exp2i =
        _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(i, _mm512_set1_epi32(127)), 23));
    return _mm512_mul_ps(exp2r, exp2i);
}

/// One row of the transform, compressed and raised to 1 / gamma, as in mapToDisplay8.
AVX512_INLINE __m512 mapRow(const __m128& row, __m512 r, __m512 g, __m512 b, __m512 invWhiteSq,
                            __m512 invGamma) {
    const float* t = reinterpret_cast<const float*>(&row);
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.f);
    const __m512 u = _mm512_max_ps(
        _mm512_fmadd_ps(
            _mm512_set1_ps(t[0]), r,
            _mm512_fmadd_ps(_mm512_set1_ps(t[1]), g,
                            _mm512_fmadd_ps(_mm512_set1_ps(t[2]), b, _mm512_set1_ps(t[3])))),
        zero);
    const __m512 c =
        _mm512_div_ps(_mm512_mul_ps(u, _mm512_fmadd_ps(u, invWhiteSq, one)), _mm512_add_ps(u, one));
    return _mm512_max_ps(powApprox16(c, invGamma), zero);
}

/// w v / w where w > 1e-6 (`weighted`), else v.
AVX512_INLINE __m512 weigh(__m512 v, __m512 w, __mmask16 weighted) {
    return _mm512_mask_blend_ps(weighted, v, _mm512_div_ps(_mm512_mul_ps(v, w), w));
}

[[gnu::target("avx512f")]] int mapColumns16(const ColorMapping& mapping, const Rgb* values,
                                            const float* weights, Rgb* out, int count) {
    const __m512 invWhiteSq = _mm512_set1_ps(mapping.invWhiteSq);
    const __m512 invGamma = _mm512_set1_ps(mapping.invGamma);
    const __m512 threshold = _mm512_set1_ps(1e-6f);
    // Planes from four vectors of four colours: red and green of pixels 0..7 from the first
    // two, blue and alpha from the same, then 8..15 from the other two.
    const __m512i rg = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i ba =
        _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    // And back: (r, g, ., .) of four pixels, then blue into the last two lanes of each.
    __m512i toRg[4], toRgb[4];
    for (int k = 0; k < 4; ++k) {
        alignas(64) int a[16], b[16];
        for (int j = 0; j < 4; ++j) {
            a[4 * j] = 4 * k + j;
            a[4 * j + 1] = 16 + 4 * k + j;
            a[4 * j + 2] = a[4 * j + 3] = 0;
            b[4 * j] = 4 * j;
            b[4 * j + 1] = 4 * j + 1;
            b[4 * j + 2] = b[4 * j + 3] = 16 + 4 * k + j;
        }
        toRg[k] = _mm512_load_si512(a);
        toRgb[k] = _mm512_load_si512(b);
    }
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const float* v = reinterpret_cast<const float*>(values + i);
        const __m512 p0 = _mm512_loadu_ps(v), p1 = _mm512_loadu_ps(v + 16);
        const __m512 p2 = _mm512_loadu_ps(v + 32), p3 = _mm512_loadu_ps(v + 48);
        const __m512 rgLow = _mm512_permutex2var_ps(p0, rg, p1);
        const __m512 rgHigh = _mm512_permutex2var_ps(p2, rg, p3);
        const __m512 baLow = _mm512_permutex2var_ps(p0, ba, p1);
        const __m512 baHigh = _mm512_permutex2var_ps(p2, ba, p3);
        const __m512 r0 = _mm512_shuffle_f32x4(rgLow, rgHigh, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512 g0 = _mm512_shuffle_f32x4(rgLow, rgHigh, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512 b0 = _mm512_shuffle_f32x4(baLow, baHigh, _MM_SHUFFLE(1, 0, 1, 0));

        const __m512 w = _mm512_loadu_ps(weights + i);
        const __mmask16 weighted = _mm512_cmp_ps_mask(w, threshold, _CMP_GT_OQ);
        const __m512 r =
            weigh(mapRow(mapping.transform.rows[0], r0, g0, b0, invWhiteSq, invGamma), w, weighted);
        const __m512 g =
            weigh(mapRow(mapping.transform.rows[1], r0, g0, b0, invWhiteSq, invGamma), w, weighted);
        const __m512 b =
            weigh(mapRow(mapping.transform.rows[2], r0, g0, b0, invWhiteSq, invGamma), w, weighted);

        float* o = reinterpret_cast<float*>(out + i);
        for (int k = 0; k < 4; ++k) {
            const __m512 pairs = _mm512_permutex2var_ps(r, toRg[k], g);
            _mm512_storeu_ps(o + 16 * k, _mm512_permutex2var_ps(pairs, toRgb[k], b));
        }
    }
    return i;
}

}  // namespace

namespace DisplayMappingAvx512 {

bool available() {
    static const bool supported = __builtin_cpu_supports("avx512f");
    return supported;
}

int mapColumn(const ColorMapping& mapping, const Rgb* values, const float* weights, Rgb* out,
              int count) {
    return available() ? mapColumns16(mapping, values, weights, out, count) : 0;
}

}  // namespace DisplayMappingAvx512
