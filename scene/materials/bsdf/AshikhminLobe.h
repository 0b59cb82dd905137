#pragma once

#include <algorithm>
#include <cmath>

#include "scene/materials/NativeMtlData.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/PhongLobe.h"

/// Anisotropic Ashikhmin-Shirley glossy reflection (M. Ashikhmin, P. Shirley, "An anisotropic
/// Phong BRDF model", JGT 5(2), 2000). The pdf is the paper's half-vector density mapped to wi
/// (eqs. 6 and 8):
///   p = sqrt((nu + 1)(nv + 1)) / (8 pi) (n.h)^((nu (h.u)^2 + nv (h.v)^2) / (1 - (n.h)^2)) / (h.wo)
/// and the value divides it by max(g4 cos_o, cos_i) with g4 = clamp(1.5 r - 0.25, 0, 1)^4 (r the
/// roughness): smooth lobes reflect exactly their weight along every sampled direction, rough
/// ones approach the paper's max(cos_i, cos_o) denominator. f cos_i <= p, so the albedo never
/// exceeds one. Block parameters: reflectExponent = nu (along u), reflectExponent2 = nv (along v).
/// See PhongLobe for the policy operations.
class AshikhminLobe {
public:
    /// Exponent of roughness r: 8.5 + SCALE_FACTOR |ln max(r, 1e-7)|^3.2 (8.5 at r = 1).
    static float exponent(float r) { return 7.5f + PhongLobe::glossinessToExponent(r); }

    /// nu, nv of roughness `r` and anisotropy `a`: s = (2a - 1) r, the exponents of
    /// clamp(r + s, 0, 1) and clamp(r - s, 0, 1).
    static void exponents(float r, float a, float& nu, float& nv) {
        a = std::clamp(a, 0.f, 1.f);
        const float s = (2.f * a - 1.f) * r;
        nu = exponent(std::clamp(r + s, 0.f, 1.f));
        nv = exponent(std::clamp(r - s, 0.f, 1.f));
    }

    struct State {
        float nu, nv;
        float sqrtNu1, sqrtNv1;  ///< sqrt(nu + 1), sqrt(nv + 1)
        float norm;              ///< sqrt((nu + 1)(nv + 1)) / (8 pi)
        float g4CosO;
        bool active;
    };

    static void setUp(const NativeMtlData& data, const Rarazo::ShadeContext& ctx,
                      Rarazo::BsdfBlock& b) {
        exponents(b.reflectRoughness, data.anisotropy.eval(ctx), b.reflectExponent,
                  b.reflectExponent2);
    }

    static State begin(const Rarazo::BsdfBlock& b, const Dir& wo) {
        State s;
        s.nu = std::fmax(b.reflectExponent, 0.f);
        s.nv = std::fmax(b.reflectExponent2, 0.f);
        s.sqrtNu1 = std::sqrt(s.nu + 1.f);
        s.sqrtNv1 = std::sqrt(s.nv + 1.f);
        s.norm = s.sqrtNu1 * s.sqrtNv1 * (0.125f * INV_PI);
        const float cosO = dot(b.n, wo);
        s.g4CosO = BsdfMath::g4(b.reflectRoughness) * cosO;
        s.active = cosO > 1e-6f;
        return s;
    }

    static bool eval(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, const Dir& wi,
                     float cosI, float& f, float& pdf) {
        if (!s.active) return false;
        const Dir sum = wo + wi;
        const float len2 = lengthSqr(sum);
        if (!(len2 > 1e-12f)) return false;
        const Dir h = sum * (1.f / std::sqrt(len2));
        const float nh = dot(b.n, h);
        const float hwo = dot(h, wo);
        if (!(nh > 0.f) || !(hwo > 1e-7f)) return false;
        const float hu = dot(h, b.u), hv = dot(h, b.v);
        // (nu hu^2 + nv hv^2) / sin^2(theta_h) with sin^2 = hu^2 + hv^2 is a weighted mean of
        // nu and nv; at h = n the power is 1 whatever the weights.
        const float sin2 = hu * hu + hv * hv;
        const float e = sin2 > 1e-12f ? (s.nu * hu * hu + s.nv * hv * hv) / sin2 : s.nu;
        pdf = s.norm * BsdfMath::powUnit(std::fmin(nh, 1.f), e) / hwo;
        f = pdf / std::fmax(s.g4CosO, cosI);
        return true;
    }

    /// Half vector with phi = atan(sqrt((nu+1)/(nv+1)) tan(2 pi u2)) in the quadrant of 2 pi u2
    /// and cos(theta_h) = (1 - u1)^(1/(nu cos^2 phi + nv sin^2 phi + 1)) (paper eq. 9); wi is wo
    /// mirrored about h.
    static Dir sample(const State& s, const Rarazo::BsdfBlock& b, const Dir& wo, float u1,
                      float u2) {
        float sn, cs;
        FastMath::sincos(TWO_PI * u2, sn, cs);
        // tan(phi) = sqrt((nu + 1)/(nv + 1)) tan(2 pi u2)
        const float px = s.sqrtNv1 * cs, py = s.sqrtNu1 * sn;
        const float inv = 1.f / std::sqrt(px * px + py * py);
        const float cosPhi = px * inv, sinPhi = py * inv;
        const float e = s.nu * cosPhi * cosPhi + s.nv * sinPhi * sinPhi;
        const float cosH = BsdfMath::powUnit(1.f - u1, 1.f / (e + 1.f));
        const Dir h = Warps::spherical(b.u, b.v, b.n, cosH, cosPhi, sinPhi);
        return BsdfMath::mirror(wo, h);
    }
};
