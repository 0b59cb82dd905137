#pragma once

#include <algorithm>
#include <cmath>

#include "core/Export.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"

struct NativeMtlData;

/// Modified Phong glossy reflection about the mirror direction (Lafortune & Willems 1994,
/// "Using the modified Phong reflectance model for physically based rendering"):
/// f = (n + 2)/(2 pi) cos^n(alpha), alpha the angle between wi and the mirror direction of wo.
///
/// Like every lobe policy of ModularBsdf, a set of static inline operations:
/// - `setUp` fills the lobe parameters of the block from the hit,
/// - `begin` gathers what depends only on the block and wo, once per batch,
/// - `eval` gives the value (times the reflect weight) and solid-angle pdf of one direction with
///   cos(theta_i) > 1e-6, or false when the lobe has nothing there,
/// - `sample` maps a uniform 2D point to a direction (which may fall below the surface).
class RARAZO_API PhongLobe {
public:
    static constexpr float POW_FACTOR = 3.2f;
    static constexpr float MAX_PHONG_EXPONENT = 1e7f;
    /// MAX_PHONG_EXPONENT / |ln 1e-7|^POW_FACTOR (about 1369.6), so that the smallest roughness
    /// maps to 1 + MAX_PHONG_EXPONENT.
    static const float SCALE_FACTOR;

    /// Phong exponent of a roughness r = 1 - glossiness: 1 + SCALE_FACTOR |ln max(r, 1e-7)|^3.2.
    /// Roughness 1 gives 1, roughness 0 gives 1 + MAX_PHONG_EXPONENT.
    static float glossinessToExponent(float roughness) {
        const float l = std::fabs(std::log(std::fmax(roughness, 1e-7f)));
        return 1.f + SCALE_FACTOR * std::pow(l, POW_FACTOR);
    }

    /// The glossiness 1 - r whose exponent is `exponent` (the inverse of glossinessToExponent,
    /// clamped to [0, 1]; exponents up to 1 give 0).
    static float exponentToGlossiness(float exponent) {
        if (!(exponent > 1.f)) return 0.f;
        const float logRoughness = std::pow((exponent - 1.f) / SCALE_FACTOR, 1.f / POW_FACTOR);
        return std::clamp(1.f - std::exp(-logRoughness), 0.f, 1.f);
    }

    struct State {
        Dir mirror, u, v;  ///< frame about the mirror direction
        float valueNorm;   ///< (n + 2)/(2 pi)
        float pdfNorm;     ///< (n + 1)/(2 pi)
        float exponent;
        float invExponent1;  ///< 1/(n + 1)
        bool active;         ///< wo above the surface
    };

    static void setUp(const NativeMtlData&, const Rarazo::ShadeContext&, Rarazo::BsdfBlock& b) {
        b.reflectExponent = b.reflectExponent2 = glossinessToExponent(b.reflectRoughness);
    }

    static State begin(const Rarazo::BsdfBlock& b, const Dir& wo) {
        State s;
        s.active = dot(b.n, wo) > 1e-6f;
        s.mirror = BsdfMath::mirror(wo, b.n);
        BsdfMath::frame(s.mirror, s.u, s.v);
        s.exponent = std::fmax(b.reflectExponent, 0.f);
        s.valueNorm = (s.exponent + 2.f) * INV_TWO_PI;
        // The density of `sample` is (n + 1)/(2 pi) cos^n: the value's (n + 2) normalisation
        // makes the albedo at most one, the pdf must integrate to one.
        s.pdfNorm = (s.exponent + 1.f) * INV_TWO_PI;
        s.invExponent1 = 1.f / (s.exponent + 1.f);
        return s;
    }

    static bool eval(const State& s, const Rarazo::BsdfBlock&, const Dir&, const Dir& wi, float,
                     float& f, float& pdf) {
        if (!s.active) return false;
        const float c = BsdfMath::powUnit(std::fmin(dot(wi, s.mirror), 1.f), s.exponent);
        f = s.valueNorm * c;
        pdf = s.pdfNorm * c;
        return true;
    }

    static Dir sample(const State& s, const Rarazo::BsdfBlock&, const Dir&, float u1, float u2) {
        return Warps::powerCosine(s.u, s.v, s.mirror, s.invExponent1, u1, u2);
    }
};
