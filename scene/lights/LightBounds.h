#pragma once

#include "structs/BoundingBox.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "utils/MathConstants.h"

/// Where a finite light can be and which way it can emit, over the whole shutter: the bounds a
/// light hierarchy clusters lights by (Conty Estevez & Kulla 2018, "Importance Sampling of Many
/// Lights with Adaptive Tree Splitting", sec. 4.1). Every surface normal of the light lies
/// within `normalSpread` of `axis`, and every direction the light emits along lies within
/// `emissionSpread` of some such normal. Angles in radians.
struct LightBounds {
    /// Contains the light at every time of the shutter; empty when the light cannot tell, and
    /// then nothing may be assumed about where it is.
    BoundingBox<Pos> box;
    Dir axis = Dir::UNIT_Z;            ///< unit
    float normalSpread = PI;           ///< theta_o; pi: the normals point anywhere
    float emissionSpread = 0.5f * PI;  ///< theta_e; pi / 2 for a one-sided Lambertian surface

    bool isKnown() const { return !box.isEmpty(); }
};
