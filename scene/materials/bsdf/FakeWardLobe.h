#pragma once

#include "scene/materials/bsdf/WardLobe.h"

/// Ward reflection whose reported pdf is the lobe's own value times cos(theta_i) instead of the
/// density of the half-vector sampling: every sampled direction then carries exactly the reflect
/// weight (f cos / pdf = 1), a noise-free but not density-exact estimator. Directions are sampled
/// as WardLobe samples them.
class FakeWardLobe : public WardLobe {
public:
    static bool eval(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, const Dir& wi,
                     float cosI, float& f, float& pdf) {
        float e, nh, hwo;
        if (!s.active || !halfVector(s, b, wo, wi, e, nh, hwo)) return false;
        f = e * s.norm / std::sqrt(cosI * s.cosO);
        pdf = f * cosI;
        return true;
    }
};
