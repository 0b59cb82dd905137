#pragma once

#include "scene/materials/bsdf/FakeWardLobe.h"
#include "scene/materials/bsdf/IsoWardLobe.h"

/// FakeWardLobe with the isotropic parameters of IsoWardLobe.
class FakeIsoWardLobe : public FakeWardLobe {
public:
    static void setUp(const NativeMtlData& data, const Rarazo::ShadeContext& ctx,
                      Rarazo::BsdfBlock& b) {
        IsoWardLobe::setUp(data, ctx, b);
    }
};
