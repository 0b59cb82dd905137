#include "scene/geometry/primitives/VolumeFractal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Exception.h"
#include "utils/MathConstants.h"

namespace {

constexpr float BULB_BAILOUT = 2.f;
constexpr float BOX_BAILOUT_SQR = 1e6f;

float extentOf(const VolumeFractal::Params& p) {
    if (p.type == VolumeFractal::MANDELBULB) return p.bulbPowFactor >= 4.f ? 1.25f : 2.f;
    const float s = std::abs(p.boxS);
    return s > 1.f ? 2.f * (s + 1.f) / (s - 1.f) : 4.f;
}

}  // namespace

VolumeFractal::VolumeFractal(const Params& given)
    : params(given), inverse(given.transform.inverse()), extent(extentOf(given)) {
    params.raymarchingSteps = std::min(params.raymarchingSteps, MAX_RAYMARCHING_STEPS);
    params.maxIterations = std::min(params.maxIterations, MAX_ITERATIONS);
    if (params.type != MANDELBULB && params.type != MANDELBOX) {
        Exception::todoAt("scene/geometry/primitives/VolumeFractal", 26);
    }
    for (int corner = 0; corner < 8; ++corner) {
        worldBox.include(params.transform * Pos(corner & 1 ? 1.f : -1.f, corner & 2 ? 1.f : -1.f,
                                                corner & 4 ? 1.f : -1.f));
    }
}

BoundingBox<Pos> VolumeFractal::getBBox(const SceneGeometryGroup&) const { return worldBox; }

VolumeFractal::Orbit VolumeFractal::iterateBulb(const Dir& c) const {
    const float n = params.bulbPowFactor;
    Dir z = c;
    float dr = 1.f;
    float r = length(z);
    bool escaped = r > BULB_BAILOUT;
    for (int i = 0; i < params.maxIterations && !escaped; ++i) {
        // z^n in spherical coordinates: radius r^n, both angles times n.
        const float theta = r > 0.f ? std::acos(std::clamp(z.z / r, -1.f, 1.f)) * n : 0.f;
        const float phi = std::atan2(z.y, z.x) * n;
        const float rn1 = std::pow(r, n - 1.f);
        dr = n * rn1 * dr + 1.f;
        const float sinTheta = std::sin(theta);
        z = Dir(sinTheta * std::cos(phi), sinTheta * std::sin(phi), std::cos(theta)) * (rn1 * r) +
            c;
        r = length(z);
        escaped = r > BULB_BAILOUT;
    }
    // 0.5 log(r) r / dr: positive outside the set, negative deep inside (r < 1).
    const float distance = r > 0.f ? 0.5f * std::log(r) * r / dr : 0.f;
    return {escaped, distance};
}

VolumeFractal::Orbit VolumeFractal::iterateBox(const Dir& c) const {
    const float minRadiusSqr = params.boxR * params.boxR;
    const Dir fold(params.boxF);
    Dir z = c;
    float dr = 1.f;
    bool escaped = lengthSqr(z) > BOX_BAILOUT_SQR;
    for (int i = 0; i < params.maxIterations && !escaped; ++i) {
        // Box fold: components beyond +-F are reflected about +-F.
        z = min(max(z, -fold), fold) * 2.f - z;
        // Ball fold: inversion in the unit sphere, linear scaling inside the minimum radius.
        const float r2 = lengthSqr(z);
        if (r2 < minRadiusSqr) {
            z *= 1.f / minRadiusSqr;
            dr *= 1.f / minRadiusSqr;
        } else if (r2 < 1.f) {
            z *= 1.f / r2;
            dr *= 1.f / r2;
        }
        z = z * params.boxS + c;
        dr = dr * std::abs(params.boxS) + 1.f;
        escaped = lengthSqr(z) > BOX_BAILOUT_SQR;
    }
    return {escaped, length(z) / std::abs(dr)};
}

VolumeFractal::Orbit VolumeFractal::iterate(const Pos& scenePoint) const {
    const Dir c = Dir(inverse * scenePoint) * extent;
    return params.type == MANDELBULB ? iterateBulb(c) : iterateBox(c);
}

bool VolumeFractal::isInside(const Pos& p, float stepLength) const {
    const Orbit orbit = iterate(p);
    return !orbit.escaped || orbit.distance < params.valueAdaptivity * stepLength;
}

float VolumeFractal::distanceEstimate(const Pos& p) const { return iterate(p).distance; }

bool VolumeFractal::intersect(float, const LimitedRay& ray, const SceneGeometryGroup&,
                              HitGeometry& hit) const {
    // Clip to the cube in its own space; the direction is not renormalised, so t is shared.
    const Pos o = inverse * ray.origin;
    const Dir d = inverse * ray.direction;
    float t0 = ray.tMin, t1 = ray.tMax;
    for (int axis = 0; axis < 3; ++axis) {
        const float inv = 1.f / d[axis];
        const float a = (-1.f - o[axis]) * inv;
        const float b = (1.f - o[axis]) * inv;
        // fmin/fmax skip the NaN of a ray lying in a face plane.
        t0 = std::fmax(t0, std::fmin(a, b));
        t1 = std::fmin(t1, std::fmax(a, b));
    }
    if (!(t0 < t1)) return false;

    const int steps = std::max(1, params.raymarchingSteps);
    const float dt = (t1 - t0) / float(steps);
    const float stepLength = dt * length(d) * extent;
    for (int i = 0; i < steps; ++i) {
        if (i % ABORT_POLL_STEPS == 0 && abortRequested()) return false;
        float hi = t0 + (float(i) + 0.5f) * dt;
        if (!isInside(ray.origin + ray.direction * hi, stepLength)) continue;
        float lo = i == 0 ? t0 : hi - dt;
        for (int k = 0; k < params.precisionSteps; ++k) {
            const float mid = 0.5f * (lo + hi);
            // No float left between the ends (or none at all: a NaN end) ends the bisection
            // whatever precisionSteps asks.
            if (!(mid > lo && mid < hi)) break;
            (isInside(ray.origin + ray.direction * mid, stepLength) ? hi : lo) = mid;
        }
        if (!(hi > ray.tMin && hi < ray.tMax)) return false;
        Pos position = ray.origin + ray.direction * hi;
        position.w = hi;
        hit.position = position;
        hit.geometricNormal = Dir();
        hit.shadingNormal.w = 0.f;
        return true;
    }
    return false;
}

void VolumeFractal::finalize(float, const SceneGeometryGroup&, HitGeometry& hit) const {
    const Pos p = hit.position;
    const float eps = params.cdgEpsilon;
    // Gradient of -distance, which grows towards the inside of the solid.
    Dir gradient;
    for (int axis = 0; axis < 3; ++axis) {
        Pos forward = p, backward = p;
        forward[axis] += eps;
        backward[axis] -= eps;
        gradient[axis] = (distanceEstimate(backward) - distanceEstimate(forward)) / (2.f * eps);
    }
    const float len = length(gradient);
    if (!(len > 1e-5f)) Exception::todoAt("scene/geometry/primitives/VolumeFractal", 95);
    Dir n = -gradient / len;
    const float v = std::acos(std::clamp(n.z, -1.f, 1.f)) * (1.f / (2.f * PI));
    const float u = (PI - std::atan2(n.y, n.x)) * (1.f / PI);
    n.w = v;
    hit.shadingNormal = n;
    n.w = u;
    hit.geometricNormal = n;
    hit.mapIndex[0] = 0xFFFFFFFFu;
}
