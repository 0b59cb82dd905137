#pragma once

#include <cmath>

#include "components/filters/FootprintImageFilter.h"

/// Separable truncated Gaussian g(dx) g(dy), g(d) = exp(-alpha (|d| / r)^2) - offset. The offset
/// exp(-alpha) - 0.001 brings g down to 0.001 at the radius, so the filter stays positive over the
/// whole footprint and nearly continuous at its edge.
struct GaussianWeights {
    float alpha;
    float invRadius;
    float offset;

    float axis(float d) const {
        const float t = std::abs(d) * invRadius;
        return std::exp(-alpha * t * t) - offset;
    }
    float combine(float a, float b) const { return a * b; }
    bool skip(float) const { return false; }
};

class GaussianImageFilter final : public FootprintImageFilter<GaussianWeights> {
public:
    /// `alpha` is the falloff (imagefilter.blurring); 0 gives a box of height 0.001.
    GaussianImageFilter(const FilterExtent& extent, float alpha)
        : FootprintImageFilter(
              extent, GaussianWeights{alpha, 1.f / extent.radius, std::exp(-alpha) - 0.001f}) {}
    /// From imagefilter.blurring and the shared extent settings.
    explicit GaussianImageFilter(const Abstract::Settings& settings);
};
