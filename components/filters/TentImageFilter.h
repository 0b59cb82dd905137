#pragma once

#include <algorithm>
#include <cmath>

#include "components/filters/FootprintImageFilter.h"

/// r - max(|dx|, |dy|), a pyramid over the square footprint; written as min(r - |dx|, r - |dy|)
/// so that each axis is evaluated once.
struct TentWeights {
    float r;

    float axis(float d) const { return r - std::abs(d); }
    float combine(float a, float b) const { return std::min(a, b); }
    /// Edge pixels sit at weight 0 (or a rounding error below it).
    bool skip(float w) const { return w <= 0.f; }
};

class TentImageFilter final : public FootprintImageFilter<TentWeights> {
public:
    explicit TentImageFilter(const FilterExtent& extent)
        : FootprintImageFilter(extent, TentWeights{extent.radius}) {}
};
