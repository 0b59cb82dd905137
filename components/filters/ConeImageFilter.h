#pragma once

#include <cmath>

#include "components/filters/FootprintImageFilter.h"

/// (r + 1e-6) - sqrt(dx^2 + dy^2), a cone over the disc of radius r; the per-axis factors are the
/// squared offsets.
struct ConeWeights {
    float r;

    float axis(float d) const { return d * d; }
    float combine(float a, float b) const { return (r + 1e-6f) - std::sqrt(a + b); }
    /// The square footprint's corners lie outside the disc.
    bool skip(float w) const { return w <= 1e-6f; }
};

class ConeImageFilter final : public FootprintImageFilter<ConeWeights> {
public:
    explicit ConeImageFilter(const FilterExtent& extent)
        : FootprintImageFilter(extent, ConeWeights{extent.radius}) {}
};
