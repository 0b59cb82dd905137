#include "scene/lights/DeformedSphereLight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/LightSampling.h"

using namespace LightSampling;
using namespace Warps;

namespace {

/// The ellipsoid's transform at one shutter time: M, its inverse A and transpose-inverse, the
/// centre, and |det A|. `valid` is false for a singular (flattened) transform.
struct Placement {
    AffineTm tm;
    Matrix33 M;
    Matrix33 A;
    Matrix33 At;  ///< A^T = M^-T, carries unit-sphere normals to the world
    Pos c;
    float detA = 0.f;
    bool valid = false;

    Placement(const DeformedSphereLight& light, float time) : tm(light.transform.at(time)) {
        M = tm.getLinear();
        c = Pos(tm.getTranslation());
        const float detM = std::abs(M.determinant());
        detA = 1.f / detM;
        valid = detM > 0.f && isUsablePdf(detA);
        if (!valid) return;
        A = M.inverse();
        At = A.transposed();
    }

    /// 1 / (4 pi J(n)) with J(n) = |det M| |M^-T n|: the area density at the image of the unit
    /// sphere point `n` when n is uniform on the sphere.
    float areaDensity(const Dir& n) const { return detA * INV_FOUR_PI / length(At * n); }
};

/// The ellipsoid seen from one point, in the unit sphere's space; the strategy and pdfs shared by
/// sampleIllumination and getRadiance.
struct EllipsoidView : Placement {
    XYZ color;
    Dir local;  ///< p' = A (p - c)
    float d2 = 0.f;
    bool visible = false;
    bool byCone = false;
    float oneMinusCosMax = 0.f;
    float conePdf = 0.f;  ///< 1 / Omega' in the sphere's space

    EllipsoidView(const DeformedSphereLight& light, float time, const Pos& p)
        : Placement(light, time), color(light.color.at(time)) {
        if (!valid) return;
        local = A * (p - c);
        d2 = lengthSqr(local);
        visible = d2 > 1.f && d2 < INFINITY;
        if (!visible) return;
        oneMinusCosMax = oneMinusCosCone(1.f, d2);
        const float solidAngle = TWO_PI * oneMinusCosMax;
        conePdf = 1.f / solidAngle;
        byCone = solidAngle >= DeformedSphereLight::MIN_CONE_SOLID_ANGLE && isUsablePdf(conePdf);
    }

    /// World solid-angle pdf of the cone strategy for the unit sphere-space direction `wl`.
    float conePdfOf(const Dir& wl) const {
        const float stretch = length(M * wl);
        return conePdf * detA * stretch * stretch * stretch;
    }

    /// World solid-angle pdf of area sampling for the unit-sphere point `n` (world point `q`)
    /// seen from `p`: pdf_area dist^2 / cos. With cos dist = (M^-T n).(p - q) / |M^-T n| and
    /// (M^-T n).(p - q) = n.(p' - n) this is dist^3 |det A| / (4 pi (n.p' - 1)).
    float areaPdfOf(const Dir& n, const Pos& p, const Pos& q) const {
        const float facing = dot(n, local) - 1.f;
        if (!(facing > 0.f)) return 0.f;  // the far side
        const float dist2 = lengthSqr(p - q);
        return dist2 * std::sqrt(dist2) * detA * INV_FOUR_PI / facing;
    }
};

/// Midpoint grid in (theta, phi) of the surface-area integral.
constexpr int AREA_GRID_THETA = 128;
constexpr int AREA_GRID_PHI = 256;

}  // namespace

DeformedSphereLight::DeformedSphereLight(Rarazo::Animated<XYZ> color,
                                         Rarazo::Animated<AffineTm> transform)
    : color(std::move(color)), transform(std::move(transform)) {
    midShutterArea = surfaceArea(0.5f);
}

float DeformedSphereLight::surfaceArea(float time) const {
    const Placement pl(*this, time);
    if (!pl.valid) return 0.f;
    const float detM = 1.f / pl.detA;
    double weighted = 0.0, weights = 0.0;
    for (int i = 0; i < AREA_GRID_THETA; ++i) {
        const float theta = PI * (float(i) + 0.5f) / float(AREA_GRID_THETA);
        const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
        for (int j = 0; j < AREA_GRID_PHI; ++j) {
            const float phi = TWO_PI * (float(j) + 0.5f) / float(AREA_GRID_PHI);
            const Dir n(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
            weighted += double(sinTheta * detM * length(pl.At * n));
            weights += double(sinTheta);
        }
    }
    return float(double(FOUR_PI) * weighted / weights);
}

float DeformedSphereLight::getPower() const {
    return std::max(0.f, color.at(0.5f).average() * midShutterArea);
}

void DeformedSphereLight::emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                                     EmittedPhoton& out) const {
    const Placement pl(*this, time);
    const Dir n = uniformSphere(uPosition);
    float cosTheta;
    out.origin = pl.tm * Pos(n);
    out.normal = pl.valid ? normalize(pl.At * n) : n;
    out.direction = cosinePowerHemisphere(out.normal, 0.f, uDirection, cosTheta);
    out.directionPdf = cosinePowerPdf(0.f, cosTheta);
    out.areaPdf = pl.valid ? pl.areaDensity(n) : 0.f;
    out.power = color.at(time);
    if (!isUsablePdf(out.areaPdf)) {
        out.areaPdf = 0.f;
        out.power = XYZ::BLACK;
    }
}

XYZ DeformedSphereLight::getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                                       float& areaPdf) const {
    areaPdf = 0.f;
    const Placement pl(*this, time);
    if (!pl.valid) return XYZ::BLACK;
    const Dir n = normalize(pl.A * (hit.position - pl.c));
    const float density = pl.areaDensity(n);
    if (!isUsablePdf(density)) return XYZ::BLACK;
    areaPdf = density;
    if (!(lengthSqr(hit.geometricNormal) > 0.f)) return XYZ::BLACK;
    if (!(dot(pl.At * n, wo) > 0.f)) return XYZ::BLACK;  // the inner face
    return color.at(time);
}

float DeformedSphereLight::emissionDirectionPdf(float time, const HitGeometry& hit,
                                                const Dir& wo) const {
    const Placement pl(*this, time);
    if (!pl.valid) return 0.f;
    // The outward normal, as emitPhoton takes it: A^T n of the unit sphere's point n.
    const Dir normal = normalize(pl.At * normalize(pl.A * (hit.position - pl.c)));
    return std::max(0.f, cosinePowerPdf(0.f, dot(normal, wo)));
}

LightBounds DeformedSphereLight::getBounds() const {
    LightBounds bounds;
    transform.forEachKnot([&](const AffineTm& tm) {
        // The image of the unit sphere reaches |row i of M| either side of the centre on axis i.
        const Matrix33 m = tm.getLinear();
        const Dir half(length(m.rows[0]), length(m.rows[1]), length(m.rows[2]));
        const Pos c(tm.getTranslation());
        bounds.box.include(c - half);
        bounds.box.include(c + half);
    });
    return bounds;
}

float DeformedSphereLight::estimateContribution(float time, const Pos& p, const Dir& n) const {
    const EllipsoidView v(*this, time, p);
    if (!v.visible) return 0.f;
    const Dir toCentre = v.c - p;
    const float dist2 = lengthSqr(toCentre);
    const float r2 = midShutterArea * INV_FOUR_PI;
    const float cosine = std::max(0.2f, dot(n, toCentre) / std::sqrt(dist2));
    const float estimate = PI * v.color.average() * std::min(1.f, r2 / dist2) * cosine;
    return estimate > 0.f && estimate < INFINITY ? estimate : 0.f;
}

LightRadiance DeformedSphereLight::getRadiance(float time, const Pos& p, const Dir& d) const {
    const EllipsoidView v(*this, time, p);
    if (!v.visible) return {};
    const Dir wl = normalize(v.A * d);
    const float t = nearSphereHit(-v.local, wl, 1.f);
    if (!(t > 0.f)) return {};
    float pdf;
    if (v.byCone) {
        pdf = v.conePdfOf(wl);
    } else {
        const Dir n = v.local + wl * t;
        pdf = v.areaPdfOf(n, p, v.tm * Pos(n));
    }
    if (!isUsablePdf(pdf)) return {};
    return {v.color, pdf};
}

void DeformedSphereLight::sampleIllumination(float time, const Pos& p, const Vector2* u, int n,
                                             LightSample* out, Pos* points) const {
    const EllipsoidView v(*this, time, p);
    if (!v.visible) {
        allUnusable(n, out, points, v.c);
        return;
    }
    if (v.byCone) {
        const Dir axis = -v.local / std::sqrt(v.d2);
        Dir tu, tv;
        frameAbout(axis, tu, tv);
        for (int i = 0; i < n; ++i) {
            const Dir wl = sampleCone(axis, tu, tv, v.oneMinusCosMax, u[i]);
            const Dir onSphere = v.local + wl * nearSphereHit(-v.local, wl, 1.f, true);
            points[i] = v.tm * Pos(onSphere);
            const float pdf = v.conePdfOf(wl);
            if (isUsablePdf(pdf)) {
                out[i].set(v.color, pdf);
            } else {
                out[i].setUnusable();
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const Dir onSphere = uniformSphere(u[i]);
        const Pos q = v.tm * Pos(onSphere);
        points[i] = q;
        const float pdf = v.areaPdfOf(onSphere, p, q);
        if (isUsablePdf(pdf)) {
            out[i].set(v.color, pdf);
        } else {
            out[i].setUnusable();  // the far side
        }
    }
}
