#include "scene/lights/SphereLight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/LightSampling.h"

using namespace LightSampling;
using namespace Warps;

namespace {

/// The sphere at one shutter time as seen from one point, and the sampling strategy that point
/// gets. Shared by sampleIllumination and getRadiance so that both use the same strategy and pdf.
struct SphereView {
    XYZ color;
    Pos c;
    float r2 = 0.f;
    Dir toCentre;
    float d2 = 0.f;
    bool visible = false;  ///< the point lies strictly outside a sphere of positive radius
    bool byCone = false;
    float oneMinusCosMax = 0.f;
    float conePdf = 0.f;  ///< 1 / Omega

    SphereView(const SphereLight& light, float time, const Pos& p)
        : color(light.color.at(time)), c(light.center.at(time)) {
        const float r = light.radius.at(time);
        r2 = r * r;
        toCentre = c - p;
        d2 = lengthSqr(toCentre);
        visible = r2 > 0.f && d2 > r2 && d2 < INFINITY;
        if (!visible) return;
        oneMinusCosMax = oneMinusCosCone(r2, d2);
        const float solidAngle = TWO_PI * oneMinusCosMax;
        conePdf = 1.f / solidAngle;
        byCone = solidAngle >= SphereLight::MIN_CONE_SOLID_ANGLE && isUsablePdf(conePdf);
    }

    /// Solid-angle pdf of area sampling for the sphere point `q` seen from `p`: the area density
    /// 1 / (4 pi r^2) times dist^2 / cos, with cos = n.(p - q) / dist and n = (q - c) / r.
    float areaPdf(const Pos& p, const Pos& q) const {
        const Dir toP = p - q;
        const float dist2 = lengthSqr(toP);
        const float rCosDist = dot(q - c, toP);  // r * cos * dist
        if (!(rCosDist > 0.f)) return 0.f;
        return dist2 * std::sqrt(dist2) / (FOUR_PI * std::sqrt(r2) * rCosDist);
    }
};

}  // namespace

SphereLight::SphereLight(Rarazo::Animated<XYZ> color, Rarazo::Animated<Pos> center,
                         Rarazo::Animated<float> radius)
    : color(std::move(color)), center(std::move(center)), radius(std::move(radius)) {}

float SphereLight::getPower() const {
    const float r = radius.at(0.5f);
    return std::max(0.f, color.at(0.5f).average() * FOUR_PI * r * r);
}

void SphereLight::emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                             EmittedPhoton& out) const {
    const float r = radius.at(time);
    const Dir n = uniformSphere(uPosition);
    float cosTheta;
    out.origin = center.at(time) + n * r;
    out.direction = cosinePowerHemisphere(n, 0.f, uDirection, cosTheta);
    out.normal = n;
    out.directionPdf = cosinePowerPdf(0.f, cosTheta);
    out.areaPdf = INV_FOUR_PI / (r * r);
    out.power = color.at(time);
    if (!isUsablePdf(out.areaPdf)) {
        // A sphere without surface emits nothing.
        out.areaPdf = 0.f;
        out.power = XYZ::BLACK;
    }
}

XYZ SphereLight::getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                               float& areaPdf) const {
    const float r = radius.at(time);
    areaPdf = INV_FOUR_PI / (r * r);
    if (!isUsablePdf(areaPdf)) {
        areaPdf = 0.f;
        return XYZ::BLACK;
    }
    if (!(lengthSqr(hit.geometricNormal) > 0.f)) return XYZ::BLACK;
    // Only the outside emits: a ray from inside sees the inner face.
    if (!(dot(hit.position - center.at(time), wo) > 0.f)) return XYZ::BLACK;
    return color.at(time);
}

float SphereLight::emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const {
    const Dir n = hit.position - center.at(time);
    const float length2 = lengthSqr(n);
    if (!(length2 > 0.f)) return 0.f;
    return std::max(0.f, cosinePowerPdf(0.f, dot(n, wo) / std::sqrt(length2)));
}

LightBounds SphereLight::getBounds() const {
    float r = 0.f;
    radius.forEachKnot([&](float v) { r = std::max(r, std::fabs(v)); });
    LightBounds bounds;
    center.forEachKnot([&](const Pos& c) {
        bounds.box.include(c - Dir(r));
        bounds.box.include(c + Dir(r));
    });
    return bounds;
}

float SphereLight::estimateContribution(float time, const Pos& p, const Dir& n) const {
    const SphereView v(*this, time, p);
    if (!v.visible) return 0.f;
    const float cosine = std::max(0.2f, dot(n, v.toCentre) / std::sqrt(v.d2));
    return std::max(0.f, PI * v.color.average() * (v.r2 / v.d2) * cosine);
}

LightRadiance SphereLight::getRadiance(float time, const Pos& p, const Dir& d) const {
    const SphereView v(*this, time, p);
    if (!v.visible) return {};
    const float t = nearSphereHit(v.toCentre, d, v.r2);
    if (!(t > 0.f)) return {};
    const float pdf = v.byCone ? v.conePdf : v.areaPdf(p, p + d * t);
    if (!isUsablePdf(pdf)) return {};
    return {v.color, pdf};
}

void SphereLight::sampleIllumination(float time, const Pos& p, const Vector2* u, int n,
                                     LightSample* out, Pos* points) const {
    const SphereView v(*this, time, p);
    if (!v.visible) {
        allUnusable(n, out, points, v.c);
        return;
    }
    if (v.byCone) {
        const float d = std::sqrt(v.d2);
        const Dir axis = v.toCentre / d;
        Dir tu, tv;
        frameAbout(axis, tu, tv);
        for (int i = 0; i < n; ++i) {
            const Dir w = sampleCone(axis, tu, tv, v.oneMinusCosMax, u[i]);
            points[i] = p + w * nearSphereHit(v.toCentre, w, v.r2, true);
            out[i].set(v.color, v.conePdf);
        }
        return;
    }
    const float r = std::sqrt(v.r2);
    for (int i = 0; i < n; ++i) {
        const Pos q = v.c + uniformSphere(u[i]) * r;
        points[i] = q;
        const float pdf = v.areaPdf(p, q);
        if (isUsablePdf(pdf)) {
            out[i].set(v.color, pdf);
        } else {
            out[i].setUnusable();  // the far side of the sphere
        }
    }
}
