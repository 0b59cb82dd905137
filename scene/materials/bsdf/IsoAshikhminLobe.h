#pragma once

#include "scene/materials/bsdf/AshikhminLobe.h"

/// Isotropic Ashikhmin-Shirley reflection: AshikhminLobe with nu = nv = n = 8.5 + SCALE_FACTOR
/// |ln max(r, 1e-7)|^3.2 of the reflect roughness r; the anisotropy is not read.
class IsoAshikhminLobe : public AshikhminLobe {
public:
    static void setUp(const NativeMtlData&, const Rarazo::ShadeContext&, Rarazo::BsdfBlock& b) {
        b.reflectExponent = b.reflectExponent2 = exponent(b.reflectRoughness);
    }
};
