#pragma once

#include <immintrin.h>

#include "core/Export.h"
#include "structs/AffineTm.h"
#include "structs/colors/Rgb.h"

namespace Abstract {
class Settings;
}

/// The display transform of the frame buffer: an affine colour transform (white balance,
/// contrast, exposure), extended Reinhard compression with a white point, then gamma. Values
/// are linear RGB in, display RGB out.
struct ColorMapping {
    AffineTm transform;  ///< linear RGB -> mapped RGB; the fourth column is an offset
    AffineTm inverse;    ///< full affine inverse of `transform`
    __m128 invWhiteSq4 = _mm_set1_ps(1.f);       ///< 1 / whiteMultiplier^2 in every lane
    __m128 invGamma4 = _mm_set1_ps(1.f / 2.2f);  ///< 1 / gamma in every lane
    float invWhiteSq = 1.f;
    float invGamma = 1.f / 2.2f;
    /// Mean Euclidean length of the rows of the linear part: how a MONO value is scaled.
    float monoScale = 1.f;

    /// The identity transform, gamma 2.2 and white multiplier 1.
    ColorMapping() = default;
    /// Completes the record from a transform, gamma and white multiplier.
    ColorMapping(const AffineTm& transform, float gamma, float whiteMultiplier);
};

/// The mapping the `colorMapping.*` settings describe: black-body white balance from the scene
/// to the display temperature, per-channel balance, contrast about mid-grey 0.5, exposure
/// 2^exponent, then `ColorMapping(transform, gamma, whiteMultiplier)`.
RARAZO_API ColorMapping buildColorMapping(const Abstract::Settings* settings);

namespace ColorMappingDetail {

/// x^p in four lanes by the polynomial approximation the display values are defined by: log2
/// from the exponent bits plus a degree-5 polynomial in the mantissa, 2^t from the integer part
/// as exponent bits times a cubic in the fraction. Accurate to about 1e-4 relative; the sign of
/// x is ignored and 0 gives a tiny positive value (or 0 once t clamps at -127).
inline __m128 powApprox(__m128 x, __m128 p) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(
        _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
    const __m128 f = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    __m128 poly = _mm_set1_ps(0.05965155f);
    poly = _mm_fmadd_ps(poly, f, _mm_set1_ps(-0.46572563f));
    poly = _mm_fmadd_ps(poly, f, _mm_set1_ps(1.4811665f));
    poly = _mm_fmadd_ps(poly, f, _mm_set1_ps(-2.5207496f));
    poly = _mm_fmadd_ps(poly, f, _mm_set1_ps(2.8882704f));
    const __m128 log2x = _mm_fmadd_ps(poly, _mm_sub_ps(f, _mm_set1_ps(1.f)), e);

    __m128 t = _mm_mul_ps(log2x, p);
    t = _mm_min_ps(_mm_max_ps(t, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.f));
    // Round-to-nearest-even conversion of t - 0.5 gives the integer part (floor except at ties).
    const __m128i i = _mm_cvtps_epi32(_mm_sub_ps(t, _mm_set1_ps(0.5f)));
    const __m128 r = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
    __m128 exp2r = _mm_set1_ps(0.07802452f);
    exp2r = _mm_fmadd_ps(exp2r, r, _mm_set1_ps(0.22606716f));
    exp2r = _mm_fmadd_ps(exp2r, r, _mm_set1_ps(0.69583356f));
    exp2r = _mm_fmadd_ps(exp2r, r, _mm_set1_ps(0.9999252f));
    const __m128 exp2i =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(i, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(exp2r, exp2i);
}

/// u (u / white^2 + 1) / (u + 1): Reinhard et al. 2002, eq. 4, applied per lane.
inline __m128 reinhard(__m128 u, __m128 invWhiteSq) {
    const __m128 one = _mm_set1_ps(1.f);
    return _mm_div_ps(_mm_mul_ps(u, _mm_fmadd_ps(u, invWhiteSq, one)), _mm_add_ps(u, one));
}

/// powApprox on eight lanes, operation for operation the same (so bit-identical per lane).
inline __m256 powApprox8(__m256 x, __m256 p) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256 e = _mm256_cvtepi32_ps(
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF)),
                         _mm256_set1_epi32(127)));
    const __m256 f = _mm256_castsi256_ps(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    __m256 poly = _mm256_set1_ps(0.05965155f);
    poly = _mm256_fmadd_ps(poly, f, _mm256_set1_ps(-0.46572563f));
    poly = _mm256_fmadd_ps(poly, f, _mm256_set1_ps(1.4811665f));
    poly = _mm256_fmadd_ps(poly, f, _mm256_set1_ps(-2.5207496f));
    poly = _mm256_fmadd_ps(poly, f, _mm256_set1_ps(2.8882704f));
    const __m256 log2x = _mm256_fmadd_ps(poly, _mm256_sub_ps(f, _mm256_set1_ps(1.f)), e);

    __m256 t = _mm256_mul_ps(log2x, p);
    t = _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-126.99999f)), _mm256_set1_ps(129.f));
    const __m256i i = _mm256_cvtps_epi32(_mm256_sub_ps(t, _mm256_set1_ps(0.5f)));
    const __m256 r = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    __m256 exp2r = _mm256_set1_ps(0.07802452f);
    exp2r = _mm256_fmadd_ps(exp2r, r, _mm256_set1_ps(0.22606716f));
    exp2r = _mm256_fmadd_ps(exp2r, r, _mm256_set1_ps(0.69583356f));
    exp2r = _mm256_fmadd_ps(exp2r, r, _mm256_set1_ps(0.9999252f));
    const __m256 exp2i =
        _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(exp2r, exp2i);
}

/// reinhard on eight lanes.
inline __m256 reinhard8(__m256 u, __m256 invWhiteSq) {
    const __m256 one = _mm256_set1_ps(1.f);
    return _mm256_div_ps(_mm256_mul_ps(u, _mm256_fmadd_ps(u, invWhiteSq, one)),
                         _mm256_add_ps(u, one));
}

}  // namespace ColorMappingDetail

/// The display value of a linear colour: transform, clamp at 0, compress, gamma, clamp at 0.
inline Rgb mapToDisplay(const ColorMapping& mapping, const Rgb& value) {
    using namespace ColorMappingDetail;
    const __m128 zero = _mm_setzero_ps();
    // Row i . (r, g, b, 1) as one fused chain per lane, t_i0 r + (t_i1 g + (t_i2 b + t_i3)), the
    // same operations mapToDisplay8 does per lane; the fourth lane repeats the blue row.
    __m128 c0 = mapping.transform.rows[0], c1 = mapping.transform.rows[1];
    __m128 c2 = mapping.transform.rows[2], c3 = mapping.transform.rows[2];
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 v = value.m;
    const __m128 transformed = _mm_fmadd_ps(
        c0, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)),
        _mm_fmadd_ps(c1, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)),
                     _mm_fmadd_ps(c2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), c3)));
    const __m128 u = _mm_max_ps(transformed, zero);
    const __m128 c = reinhard(u, mapping.invWhiteSq4);
    return Rgb(_mm_max_ps(powApprox(c, mapping.invGamma4), zero));
}

/// The display value of a MONO value: scaled by `monoScale`, compressed and raised to 1 / gamma,
/// without clamping.
inline float mapToDisplay(const ColorMapping& mapping, float value) {
    using namespace ColorMappingDetail;
    const __m128 u = _mm_set_ss(value * mapping.monoScale);
    const __m128 c = reinhard(u, _mm_set_ss(mapping.invWhiteSq));
    return _mm_cvtss_f32(powApprox(c, _mm_set_ss(mapping.invGamma)));
}

/// mapToDisplay of eight colours held as planes of red, green and blue, with the same operations
/// in the same order as the one-colour version, so every lane equals its result.
inline void mapToDisplay8(const ColorMapping& mapping, __m256& r, __m256& g, __m256& b) {
    using namespace ColorMappingDetail;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 invWhiteSq = _mm256_set1_ps(mapping.invWhiteSq);
    const __m256 invGamma = _mm256_set1_ps(mapping.invGamma);
    const __m256 in0 = r, in1 = g, in2 = b;
    // The three rows are written out rather than looped over, so that the compiler keeps the
    // planes in registers and interleaves the three long dependency chains.
    const auto row = [&](int i) {
        // Fused chains, never a separate multiply and add: those the compiler may or may not
        // contract, and both versions must round alike.
        const float* t = reinterpret_cast<const float*>(&mapping.transform.rows[i]);
        const __m256 u = _mm256_fmadd_ps(
            _mm256_set1_ps(t[0]), in0,
            _mm256_fmadd_ps(_mm256_set1_ps(t[1]), in1,
                            _mm256_fmadd_ps(_mm256_set1_ps(t[2]), in2, _mm256_set1_ps(t[3]))));
        const __m256 c = reinhard8(_mm256_max_ps(u, zero), invWhiteSq);
        return _mm256_max_ps(powApprox8(c, invGamma), zero);
    };
    r = row(0);
    g = row(1);
    b = row(2);
}
