#pragma once

#include "structs/colors/XYZ.h"

/// Radiance arriving at a point from a light along a direction, with the solid-angle density
/// with which the light's own sampling (`sampleIllumination`) draws that direction. A direction
/// that misses the light carries black and density 0.
struct LightRadiance {
    XYZ L;
    float pdf = 0.f;
};
