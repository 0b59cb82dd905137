#pragma once

#include "structs/colors/XYZ.h"

/// The four scattering components of a surface, in the order the whole shading pipeline uses.
/// Both the weights a BSDF prepares for a hit and the per-direction values its `eval` returns.
struct BsdfComponents {
    XYZ diffuse;
    XYZ translucency;
    XYZ reflect;
    XYZ refract;

    XYZ sum() const { return diffuse + translucency + reflect + refract; }
    XYZ& operator[](int i) { return (&diffuse)[i]; }
    const XYZ& operator[](int i) const { return (&diffuse)[i]; }
};
