#pragma once

#include "components/filters/FootprintImageFilter.h"

/// Weight 1 for every pixel whose centre lies within the radius on both axes.
struct BoxWeights {
    float axis(float) const { return 1.f; }
    float combine(float, float) const { return 1.f; }
    bool skip(float) const { return false; }
};

class BoxImageFilter final : public FootprintImageFilter<BoxWeights> {
public:
    explicit BoxImageFilter(const FilterExtent& extent) : FootprintImageFilter(extent) {}
};
