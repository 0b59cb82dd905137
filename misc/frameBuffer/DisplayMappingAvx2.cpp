#include "misc/frameBuffer/DisplayMappingAvx2.h"

#include <immintrin.h>

int DisplayMappingAvx2::mapColumn(const ColorMapping& mapping, const Rgb* values,
                                  const float* weights, Rgb* out, int count) {
    // The transposes below leave the lanes in the order 0 2 4 6 1 3 5 7; the weights follow.
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 threshold = _mm256_set1_ps(1e-6f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const float* v = reinterpret_cast<const float*>(values + i);
        const __m256 p01 = _mm256_loadu_ps(v), p23 = _mm256_loadu_ps(v + 8);
        const __m256 p45 = _mm256_loadu_ps(v + 16), p67 = _mm256_loadu_ps(v + 24);
        const __m256 t0 = _mm256_unpacklo_ps(p01, p23), t1 = _mm256_unpackhi_ps(p01, p23);
        const __m256 t2 = _mm256_unpacklo_ps(p45, p67), t3 = _mm256_unpackhi_ps(p45, p67);
        __m256 r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        __m256 g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        __m256 b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        mapToDisplay8(mapping, r, g, b);

        const __m256 w = _mm256_permutevar8x32_ps(_mm256_loadu_ps(weights + i), order);
        const __m256 weighted = _mm256_cmp_ps(w, threshold, _CMP_GT_OQ);
        r = _mm256_blendv_ps(r, _mm256_div_ps(_mm256_mul_ps(r, w), w), weighted);
        g = _mm256_blendv_ps(g, _mm256_div_ps(_mm256_mul_ps(g, w), w), weighted);
        b = _mm256_blendv_ps(b, _mm256_div_ps(_mm256_mul_ps(b, w), w), weighted);

        // Back to four-float colours; the fourth lane repeats blue, as in mapToDisplay.
        const __m256 s0 = _mm256_unpacklo_ps(r, g), s1 = _mm256_unpackhi_ps(r, g);
        const __m256 s2 = _mm256_unpacklo_ps(b, b), s3 = _mm256_unpackhi_ps(b, b);
        float* o = reinterpret_cast<float*>(out + i);
        _mm256_storeu_ps(o, _mm256_shuffle_ps(s0, s2, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm256_storeu_ps(o + 8, _mm256_shuffle_ps(s0, s2, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm256_storeu_ps(o + 16, _mm256_shuffle_ps(s1, s3, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm256_storeu_ps(o + 24, _mm256_shuffle_ps(s1, s3, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    return i;
}
