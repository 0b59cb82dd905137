#pragma once

#include <cmath>

#include "components/filters/FootprintImageFilter.h"

/// Separable Mitchell-Netravali cubic m(dx) m(dy) (Mitchell & Netravali 1988, eq. 8), stretched
/// so that its support |t| < 2 covers the radius: t = |d| 2 / r. B = 1/3, C = 1/3 is the
/// authors' recommendation; here C = (1 - B) / 2, the family satisfying B + 2C = 1.
struct MitchellWeights {
    float B;
    float C;
    float scale;

    float axis(float d) const {
        const float t = std::abs(d) * scale;
        if (t < 1.f) {
            return ((12.f - 9.f * B - 6.f * C) * t * t * t + (-18.f + 12.f * B + 6.f * C) * t * t +
                    (6.f - 2.f * B)) *
                   (1.f / 6.f);
        }
        if (t < 2.f) {
            return ((-B - 6.f * C) * t * t * t + (6.f * B + 30.f * C) * t * t +
                    (-12.f * B - 48.f * C) * t + (8.f * B + 24.f * C)) *
                   (1.f / 6.f);
        }
        return 0.f;
    }
    float combine(float a, float b) const { return a * b; }
    bool skip(float) const { return false; }
};

class MitchellImageFilter final : public FootprintImageFilter<MitchellWeights> {
public:
    /// `B` is imagefilter.blurring.
    MitchellImageFilter(const FilterExtent& extent, float B)
        : FootprintImageFilter(extent, MitchellWeights{B, (1.f - B) * 0.5f, 2.f / extent.radius}) {}
    /// From imagefilter.blurring and the shared extent settings.
    explicit MitchellImageFilter(const Abstract::Settings& settings);
};
