#pragma once

#include "structs/colors/XYZ.h"

/// One sample of a light seen from a shading point: the radiance arriving along the sample's
/// direction and the solid-angle pdf of having drawn it. A sample that cannot be used carries
/// black radiance and pdf 1.
struct LightSample {
    XYZ value{0.f, 0.f, 0.f};
    float density = 0.f;

    const XYZ& radiance() const { return value; }
    float pdf() const { return density; }
    void set(const XYZ& radiance, float pdf) {
        value = radiance;
        density = pdf;
    }
    void setUnusable() { set(XYZ::BLACK, 1.f); }
    /// Folds the probability of having chosen this light into the pdf.
    void scalePdf(float choice) { density *= choice; }
};
