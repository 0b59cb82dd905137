#pragma once

#include "structs/colors/XYZ.h"

/// One sample of a light seen from a shading point: the radiance arriving along the sample's
/// direction and, in the fourth lane, the solid-angle pdf of having drawn it. A sample that cannot
/// be used carries black radiance and pdf 1.
struct LightSample {
    XYZ value{0.f, 0.f, 0.f};

    const XYZ& radiance() const { return value; }
    float pdf() const { return value.w; }
    void set(const XYZ& radiance, float pdf) {
        value = radiance;
        value.w = pdf;
    }
    void setUnusable() { set(XYZ::BLACK, 1.f); }
};
