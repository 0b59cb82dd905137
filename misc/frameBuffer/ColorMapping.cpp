#include "misc/frameBuffer/ColorMapping.h"

#include <cmath>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "structs/colors/ColorTransform.h"

namespace {

float rowLength(__m128 row) { return std::sqrt(_mm_cvtss_f32(_mm_dp_ps(row, row, 0x71))); }

}  // namespace

ColorMapping::ColorMapping(const AffineTm& tm, const float gamma, const float whiteMultiplier)
    : transform(tm),
      inverse(tm.inverse()),
      invWhiteSq4(_mm_set1_ps(1.f / (whiteMultiplier * whiteMultiplier))),
      invGamma4(_mm_set1_ps(1.f / gamma)),
      invWhiteSq(1.f / (whiteMultiplier * whiteMultiplier)),
      invGamma(1.f / gamma),
      monoScale((rowLength(tm.rows[0]) + rowLength(tm.rows[1]) + rowLength(tm.rows[2])) / 3.f) {}

ColorMapping buildColorMapping(const Abstract::Settings* settings) {
    namespace P = PropertyId;
    AffineTm tm = colorAdaptationTransform(
        settings->getFloat(P::COLOR_MAPPING_SCENE_TEMPERATURE),
        settings->getFloat(P::COLOR_MAPPING_DISPLAY_TEMPERATURE),
        static_cast<CatSpace>(settings->getInt(P::COLOR_MAPPING_WORKING_SPACE)));

    const float balance[3] = {settings->getFloat(P::COLOR_MAPPING_R_BALANCE),
                              settings->getFloat(P::COLOR_MAPPING_G_BALANCE),
                              settings->getFloat(P::COLOR_MAPPING_B_BALANCE)};
    // Contrast pivots about 0.5: c (v - 0.5) + 0.5 = c v + (0.5 - 0.5 c), with the user's value
    // damped to a tenth around 1.
    const float c = (settings->getFloat(P::COLOR_MAPPING_CONTRAST) - 1.f) * 0.1f + 1.f;
    const __m128 pivot = _mm_setr_ps(0.f, 0.f, 0.f, 0.5f - 0.5f * c);
    const __m128 exposure = _mm_set1_ps(std::exp2(settings->getFloat(P::COLOR_MAPPING_EXPONENT)));
    for (int i = 0; i < 3; ++i) {
        __m128 row = _mm_mul_ps(tm.rows[i], _mm_set1_ps(balance[i]));
        row = _mm_add_ps(_mm_mul_ps(row, _mm_set1_ps(c)), pivot);
        tm.rows[i] = _mm_mul_ps(row, exposure);
    }
    return ColorMapping(tm, settings->getFloat(P::COLOR_MAPPING_GAMMA),
                        settings->getFloat(P::COLOR_MAPPING_WHITE_MULTIPLIER));
}
