#pragma once

#include <algorithm>
#include <cmath>

#include "structs/Dir.h"
#include "utils/FastMath.h"
#include "utils/Warps.h"
#include "utils/MathConstants.h"

/// Small geometric helpers shared by the BSDFs: local frames, mirror and refraction directions and
/// the cosine-power direction mapping. Everything is branch-light and returns finite values for
/// finite, unit inputs.
namespace BsdfMath {

/// Largest value a rescaled uniform number may take, so that 1 - u never reaches 0.
constexpr float ONE_MINUS_EPS = 0.9999999f;

/// Orthonormal u, v completing the unit vector `n` to a right-handed frame (u x v = n). The
/// auxiliary axis is z unless n lies within about 2.6 degrees of it, then x.
inline void frame(const Dir& n, Dir& u, Dir& v) {
    const Dir& axis = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    u = normalize(cross(axis, n));
    v = normalize(cross(n, u));
}

/// `n` scaled to unit length, or `fallback` when `n` is zero, tiny or not finite.
inline Dir unitOr(const Dir& n, const Dir& fallback) {
    const float len2 = lengthSqr(n);
    if (!(len2 > 1e-12f) || !n.isFinite() || !std::isfinite(len2)) return fallback;
    return n / std::sqrt(len2);
}

/// Mirror image of `wo` about the unit normal `n`: 2 (wo.n) n - wo.
inline Dir mirror(const Dir& wo, const Dir& n) { return 2.f * dot(wo, n) * n - wo; }

/// Direction refracted from `wo` (pointing away from the surface on the side of `n`) through a
/// boundary with relative index `eta` = eta_incident / eta_transmitted. Returns false and the
/// mirror direction under total internal reflection.
inline bool refract(const Dir& wo, const Dir& n, float eta, Dir& t) {
    const float c = dot(wo, n);
    const float cos2T = 1.f - (1.f - c * c) * eta * eta;
    if (!(cos2T > 0.f)) {
        t = mirror(wo, n);
        return false;
    }
    t = -eta * wo + (eta * c - std::sqrt(cos2T)) * n;
    return true;
}

/// clamp(1.5 r - 0.25, 0, 1)^4 of a roughness r: how much of cos(theta_o) enters the denominator
/// max(g4 cos_o, cos_i) of the Ashikhmin-shaped lobes (0 for smooth, 1 for rough surfaces).
inline float g4(float roughness) {
    const float g = std::clamp(1.5f * roughness - 0.25f, 0.f, 1.f);
    return (g * g) * (g * g);
}

/// x^e for x in [0, 1] and e >= 0 without the special-case handling of std::pow: 0 for x <= 0.
inline float powUnit(float x, float e) { return x > 0.f ? std::exp(e * std::log(x)) : 0.f; }

}  // namespace BsdfMath
