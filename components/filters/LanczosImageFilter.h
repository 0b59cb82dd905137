#pragma once

#include <cmath>

#include "components/filters/FootprintImageFilter.h"
#include "utils/MathConstants.h"

/// Separable two-lobe Lanczos window l(dx) l(dy), l(t) = sinc(2t) sinc(t) with t = |d| / r
/// (Duchon 1979). Its outer lobe is negative: such pixels move away from the sample value, which
/// sharpens edges.
struct LanczosWeights {
    float invRadius;

    float axis(float d) const {
        const float t = std::abs(d) * invRadius;
        if (t < 1e-6f) return 1.f;
        if (t > 0.999999f) return 0.f;
        const float a = TWO_PI * t;
        const float b = PI * t;
        return (std::sin(a) / a) * (std::sin(b) / b);
    }
    float combine(float a, float b) const { return a * b; }
    bool skip(float w) const { return std::abs(w) < 1e-5f; }
};

class LanczosImageFilter final : public FootprintImageFilter<LanczosWeights> {
public:
    explicit LanczosImageFilter(const FilterExtent& extent)
        : FootprintImageFilter(extent, LanczosWeights{1.f / extent.radius}) {}
};
