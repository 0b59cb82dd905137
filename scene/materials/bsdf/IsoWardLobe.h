#pragma once

#include "scene/materials/bsdf/WardLobe.h"

/// Isotropic Ward reflection: WardLobe with alpha_x = alpha_y = clamp(r^4, 0.001, 1), r the
/// reflect roughness; the anisotropy is not read.
class IsoWardLobe : public WardLobe {
public:
    static float alpha(float r) { return std::clamp(r * r * r * r, MIN_ALPHA, 1.f); }

    static void setUp(const NativeMtlData&, const Rarazo::ShadeContext&, Rarazo::BsdfBlock& b) {
        b.reflectExponent = b.reflectExponent2 = alpha(b.reflectRoughness);
    }
};
