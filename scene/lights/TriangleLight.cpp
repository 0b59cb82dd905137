#include "scene/lights/TriangleLight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/LightSampling.h"

using namespace LightSampling;
using namespace Warps;

TriangleLight::TriangleLight(int samplingMethod, float directionality, Rarazo::Animated<XYZ> color,
                             const Rarazo::Animated<Pos> (&vertices)[3])
    : samplingMethod(samplingMethod),
      directionality(std::max(0.f, directionality)),
      color(std::move(color)),
      vertices{vertices[0], vertices[1], vertices[2]},
      moving(vertices[0].isAnimated() || vertices[1].isAnimated() || vertices[2].isAnimated()),
      fixed(triangleAt(0.f)) {}

TriangleLight::Geometry TriangleLight::triangleAt(float time) const {
    Geometry g;
    g.a = vertices[0].at(time);
    g.e1 = vertices[1].at(time) - g.a;
    g.e2 = vertices[2].at(time) - g.a;
    const Dir c = cross(g.e1, g.e2);
    const float len = length(c);
    g.area = 0.5f * len;
    g.valid = len > 0.f && len < INFINITY;
    g.normal = g.valid ? c / len : Dir::UNIT_Z;
    return g;
}

float TriangleLight::profile(float cosTheta) const {
    if (directionality == 0.f) return 1.f;
    return (directionality + 1.f) * std::pow(cosTheta, directionality);
}

bool TriangleLight::intersect(const Geometry& g, const Pos& p, const Dir& d, float& t, float& b1,
                              float& b2) {
    const Dir pv = cross(d, g.e2);
    const float det = dot(g.e1, pv);
    const float inv = 1.f / det;
    if (!std::isfinite(inv)) return false;  // parallel to the plane
    const Dir tv = p - g.a;
    b1 = dot(tv, pv) * inv;
    if (!(b1 >= 0.f && b1 <= 1.f)) return false;
    const Dir qv = cross(tv, g.e1);
    b2 = dot(d, qv) * inv;
    if (!(b2 >= 0.f && b1 + b2 <= 1.f)) return false;
    t = dot(g.e2, qv) * inv;
    return t > 0.f;
}

void TriangleLight::barycentric(const Geometry& g, const Pos& q, float& b1, float& b2) {
    // Cramer's rule on the normal equations of q - a = b1 e1 + b2 e2.
    const Dir v = q - g.a;
    const float d00 = dot(g.e1, g.e1), d01 = dot(g.e1, g.e2), d11 = dot(g.e2, g.e2);
    const float d20 = dot(v, g.e1), d21 = dot(v, g.e2);
    const float inv = 1.f / (d00 * d11 - d01 * d01);
    b1 = (d11 * d20 - d01 * d21) * inv;
    b2 = (d00 * d21 - d01 * d20) * inv;
    if (!std::isfinite(b1) || !std::isfinite(b2)) b1 = b2 = 0.f;
}

float TriangleLight::solidAnglePdf(float areaPdf, float dist2, float h) {
    return areaPdf * dist2 * std::sqrt(dist2) / h;
}

float TriangleLight::placeSample(const Geometry& g, const Pos& p, float h, bool method0, Pos& q) {
    if (!method0) {
        // A hit behind p (which rounding alone could produce) keeps the drawn point.
        const Dir dir = normalize(q - p);
        const float tPlane = h / -dot(g.normal, dir);
        if (tPlane > 0.f && tPlane < INFINITY) {
            q = p + dir * tPlane;
            return tPlane * tPlane;
        }
    }
    return lengthSqr(p - q);
}

float TriangleLight::contributionFactor(const Geometry& g, const Pos& p, const Dir& n) const {
    if (!g.valid) return 0.f;
    const Dir fromLight = p - g.centroid();
    const float d2 = lengthSqr(fromLight);
    if (!(d2 > 0.f)) return 0.f;
    const float d = std::sqrt(d2);
    const float cosLight = dot(g.normal, fromLight) / d;
    if (!(cosLight >= 1e-6f)) return 0.f;
    const float k1 = directionality + 1.f;
    const float cosPower = directionality == 0.f ? cosLight : std::exp2(std::log2(cosLight) * k1);
    const float cosReceiver = std::max(0.2f, -dot(n, fromLight) / d);
    const float f = k1 * cosPower * cosReceiver * g.area / (d2 + g.area);
    return f > 0.f && f < INFINITY ? f : 0.f;
}

float TriangleLight::getPower() const {
    const Geometry g = geometryAt(0.5f);
    return g.valid ? std::max(0.f, color.at(0.5f).average() * g.area) : 0.f;
}

void TriangleLight::emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                               EmittedPhoton& out) const {
    const Geometry g = geometryAt(time);
    float cosTheta;
    out.origin = squareToTriangle(g.a, g.e1, g.e2, uPosition);
    out.normal = g.normal;
    out.direction = cosinePowerHemisphere(g.normal, directionality, uDirection, cosTheta);
    out.directionPdf = cosinePowerPdf(directionality, cosTheta);
    out.areaPdf = 1.f / g.area;
    out.power = color.at(time) * profile(cosTheta);
    if (!g.valid || !isUsablePdf(out.areaPdf)) {
        out.areaPdf = 0.f;
        out.power = XYZ::BLACK;
    }
}

float TriangleLight::emissionDirectionPdf(float time, const HitGeometry&, const Dir& wo) const {
    const Geometry g = geometryAt(time);
    const float cosTheta = dot(g.normal, wo);
    return g.valid && cosTheta > 0.f ? cosinePowerPdf(directionality, cosTheta) : 0.f;
}

XYZ TriangleLight::getEmissionAt(float time, const HitGeometry&, const Dir& wo,
                                 float& areaPdf) const {
    const Geometry g = geometryAt(time);
    areaPdf = g.valid ? 1.f / g.area : 0.f;
    if (!isUsablePdf(areaPdf)) {
        areaPdf = 0.f;
        return XYZ::BLACK;
    }
    const float cosTheta = dot(g.normal, wo);
    if (!(cosTheta > 0.f)) return XYZ::BLACK;
    return color.at(time) * profile(cosTheta);
}

LightBounds TriangleLight::getBounds() const {
    LightBounds bounds;
    bool moving = false;
    for (const Rarazo::Animated<Pos>& v : vertices) {
        v.forEachKnot([&](const Pos& p) { bounds.box.include(p); });
        moving = moving || v.isAnimated();
    }
    const Geometry g = geometryAt(0.f);
    if (!moving && g.valid) {
        bounds.axis = g.normal;
        bounds.normalSpread = 0.f;
    }
    return bounds;
}

float TriangleLight::estimateContribution(float time, const Pos& p, const Dir& n) const {
    const float e = color.at(time).average();
    return e > 0.f ? e * contributionFactor(geometryAt(time), p, n) : 0.f;
}

LightRadiance TriangleLight::getRadiance(float time, const Pos& p, const Dir& d) const {
    const Geometry g = geometryAt(time);
    if (!g.valid) return {};
    const float h = dot(g.normal, p - g.a);
    float t, b1, b2;
    if (!(h > 0.f) || !intersect(g, p, d, t, b1, b2)) return {};
    const float cosTheta = -dot(g.normal, d);
    const float pdf = solidAnglePdf(1.f / g.area, t * t, h);
    if (!(cosTheta > 0.f) || !isUsablePdf(pdf)) return {};
    return {color.at(time) * profile(cosTheta), pdf};
}

void TriangleLight::sampleIllumination(float time, const Pos& p, const Vector2* u, int n,
                                       LightSample* out, Pos* points) const {
    const Geometry g = geometryAt(time);
    const float h = dot(g.normal, p - g.a);  // height of p above the emitting side
    const float areaPdf = 1.f / g.area;
    if (!g.valid || !(h > 0.f) || !isUsablePdf(areaPdf)) {
        const Pos c = g.centroid();
        allUnusable(n, out, points, c);
        return;
    }
    const XYZ e = color.at(time);
    const bool method0 = usesMethod0(g);
    for (int i = 0; i < n; ++i) {
        Pos q = squareToTriangle(g.a, g.e1, g.e2, u[i]);
        const float dist2 = placeSample(g, p, h, method0, q);
        points[i] = q;
        const float pdf = solidAnglePdf(areaPdf, dist2, h);
        if (isUsablePdf(pdf)) {
            out[i].set(e * profile(h / std::sqrt(dist2)), pdf);
        } else {
            out[i].setUnusable();
        }
    }
}
