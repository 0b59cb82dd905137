#pragma once

#include <algorithm>
#include <cmath>

#include "scene/materials/NativeMtlData.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"

/// Anisotropic Ward glossy reflection (G. J. Ward, "Measuring and modeling anisotropic
/// reflection", SIGGRAPH 1992, eq. 5a), with the half-vector sampling and density of B. Walter,
/// "Notes on the Ward BRDF", Cornell PCG-05-06, 2005:
///   f = e / (4 pi ax ay sqrt(cos_i cos_o)),  e = exp(-((h.u/ax)^2 + (h.v/ay)^2) / (n.h)^2),
///   pdf = e / (4 pi ax ay (h.wo) (n.h)^3).
/// Block parameters: reflectExponent = alpha_x (along u), reflectExponent2 = alpha_y (along v).
/// See PhongLobe for the policy operations.
class WardLobe {
public:
    static constexpr float MIN_ALPHA = 0.001f;

    /// Roughnesses along u and v of roughness `r` and anisotropy `a` (0.5 isotropic):
    /// s = (2a - 1) r, alpha_x = (r + s)^4, alpha_y = (r - s)^4, both clamped to [0.001, 1].
    static void alphas(float r, float a, float& ax, float& ay) {
        a = std::clamp(a, 0.f, 1.f);
        const float s = (2.f * a - 1.f) * r;
        const float x2 = (r + s) * (r + s), y2 = (r - s) * (r - s);
        ax = std::clamp(x2 * x2, MIN_ALPHA, 1.f);
        ay = std::clamp(y2 * y2, MIN_ALPHA, 1.f);
    }

    struct State {
        float invAx2, invAy2;  ///< 1/alpha^2 along u and v
        float ax, ay;
        float norm;  ///< 1/(4 pi ax ay)
        float cosO;
        bool active;
    };

    static void setUp(const NativeMtlData& data, const Rarazo::ShadeContext& ctx,
                      Rarazo::BsdfBlock& b) {
        alphas(b.reflectRoughness, data.anisotropy.eval(ctx), b.reflectExponent,
               b.reflectExponent2);
    }

    static State begin(const Rarazo::BsdfBlock& b, const Dir& wo) {
        State s;
        s.ax = std::fmin(std::fmax(b.reflectExponent, MIN_ALPHA), 1.f);
        s.ay = std::fmin(std::fmax(b.reflectExponent2, MIN_ALPHA), 1.f);
        s.invAx2 = 1.f / (s.ax * s.ax);
        s.invAy2 = 1.f / (s.ay * s.ay);
        s.norm = 1.f / (4.f * PI * s.ax * s.ay);
        s.cosO = dot(b.n, wo);
        s.active = s.cosO > 1e-6f;
        return s;
    }

    /// The Gaussian factor e of the half vector between wo and wi, the cosines n.h and h.wo; false
    /// when the half vector is undefined or lies at the horizon (where e vanishes anyway).
    static bool halfVector(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, const Dir& wi,
                           float& e, float& nh, float& hwo) {
        const Dir sum = wo + wi;
        const float len2 = lengthSqr(sum);
        if (!(len2 > 1e-12f)) return false;
        const Dir h = sum * (1.f / std::sqrt(len2));
        nh = dot(b.n, h);
        hwo = dot(h, wo);
        if (!(nh > 1e-4f) || !(hwo > 1e-7f)) return false;
        const float hu = dot(h, b.u), hv = dot(h, b.v);
        e = std::exp(-(hu * hu * s.invAx2 + hv * hv * s.invAy2) / (nh * nh));
        return true;
    }

    static bool eval(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, const Dir& wi,
                     float cosI, float& f, float& pdf) {
        float e, nh, hwo;
        if (!s.active || !halfVector(s, b, wo, wi, e, nh, hwo)) return false;
        f = e * s.norm / std::sqrt(cosI * s.cosO);
        pdf = e * s.norm / (hwo * nh * nh * nh);
        return true;
    }

    /// Walter's half-vector sampling: phi = atan((ay/ax) tan(2 pi u2)) taken in the quadrant of
    /// 2 pi u2 (the same distribution as adding pi for u2 > 1/2, but continuous in u2),
    /// tan^2(theta_h) = -ln u1 / (cos^2 phi / ax^2 + sin^2 phi / ay^2); wi is wo mirrored about h.
    static Dir sample(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, float u1,
                      float u2) {
        float sn, cs;
        FastMath::sincos(TWO_PI * u2, sn, cs);
        const float px = s.ax * cs, py = s.ay * sn;
        const float inv = 1.f / std::sqrt(px * px + py * py);
        const float cosPhi = px * inv, sinPhi = py * inv;
        const float tan2 = -std::log(std::fmax(u1, 1e-12f)) /
                           (cosPhi * cosPhi * s.invAx2 + sinPhi * sinPhi * s.invAy2);
        const float cosH = 1.f / std::sqrt(1.f + tan2);
        const Dir h = Warps::spherical(b.u, b.v, b.n, cosH, cosPhi, sinPhi);
        return BsdfMath::mirror(wo, h);
    }
};
