#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/lights/LightSample.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/FastMath.h"
#include "utils/MathConstants.h"

/// Geometry and density helpers shared by the light sources.
namespace LightSampling {

/// The largest float below 1: uniform numbers are clamped to it so that 1 - u never vanishes.
inline constexpr float ONE_MINUS_EPSILON = 0x1.fffffep-1f;

/// A density that can divide a sample's value: positive and finite. Anything else (0, negative,
/// NaN, infinite after a division by a vanishing cosine or distance) marks the sample unusable.
inline bool isUsablePdf(float pdf) {
    return pdf > 0.f && pdf < std::numeric_limits<float>::infinity();
}

/// Every one of `n` samples unusable (black, pdf 1) with its point at `at`: what a shading point
/// the light cannot reach gets (behind a triangle, inside a sphere).
inline void allUnusable(int n, LightSample* out, Pos* points, const Pos& at) {
    for (int i = 0; i < n; ++i) {
        out[i].setUnusable();
        points[i] = at;
    }
}

/// Uniform direction on the unit sphere: z = 1 - 2 u.x, phi = 2 pi u.y.
inline Dir uniformSphere(const Vector2& u) {
    const float z = 1.f - 2.f * u.x;
    const float r = std::sqrt(std::max(0.f, 1.f - z * z));
    float s, c;
    FastMath::sincos(TWO_PI * u.y, s, c);
    return Dir(r * c, r * s, z);
}

/// Unit vectors `u`, `v` completing the unit `axis` to a right-handed frame. The auxiliary axis is
/// x when `axis` is within 2.6 degrees of z, else z.
inline void frameAbout(const Dir& axis, Dir& u, Dir& v) {
    const Dir aux = std::abs(axis.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    u = normalize(cross(aux, axis));
    v = cross(axis, u);
}

/// The direction with polar cosine `cosTheta` (sine `sinTheta`) and azimuth 2 pi `uPhi` about
/// `axis`, in the frame (`u`, `v`, `axis`).
inline Dir aboutAxis(const Dir& axis, const Dir& u, const Dir& v, float cosTheta, float sinTheta,
                     float uPhi) {
    float s, c;
    FastMath::sincos(TWO_PI * uPhi, s, c);
    return axis * cosTheta + u * (sinTheta * c) + v * (sinTheta * s);
}

/// Direction about `axis` with density (k + 2) / (2 pi) cos^(k+1) theta over the hemisphere: the
/// flux profile of an emitter whose radiance falls off as cos^k. Inverting the cdf
/// 1 - cos^(k+2) gives cos theta = (1 - u.x)^(1 / (k + 2)); k = 0 is the cosine-weighted
/// hemisphere. `cosTheta` receives the polar cosine, always > 0.
inline Dir cosinePowerHemisphere(const Dir& axis, float k, const Vector2& u, float& cosTheta) {
    const float oneMinusU = std::max(1.f - std::min(u.x, ONE_MINUS_EPSILON), 1e-7f);
    cosTheta = k == 0.f ? std::sqrt(oneMinusU) : std::pow(oneMinusU, 1.f / (k + 2.f));
    const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    Dir tu, tv;
    frameAbout(axis, tu, tv);
    return aboutAxis(axis, tu, tv, cosTheta, sinTheta, u.y);
}

/// Density of cosinePowerHemisphere for polar cosine `cosTheta` > 0.
inline float cosinePowerPdf(float k, float cosTheta) {
    const float profile = k == 0.f ? cosTheta : std::pow(cosTheta, k + 1.f);
    return (k + 2.f) * (1.f / TWO_PI) * profile;
}

/// A point of the triangle (a, a + e1, a + e2) from a point of the unit square: with s = sqrt(y)
/// the barycentric weights of the second and third corner are (s x, 1 - s). The map keeps areas
/// up to the factor 2 area, so a uniform square point gives a uniform triangle point and equal
/// squares of the unit square cover equal parts of the triangle.
inline Pos squareToTriangle(const Pos& a, const Dir& e1, const Dir& e2, const Vector2& u) {
    const float s = std::sqrt(u.y);
    return a + e1 * (s * u.x) + e2 * (1.f - s);
}

/// Inverse of squareToTriangle for the barycentric weights `b1`, `b2` of the second and third
/// corner (clamped into the unit square).
inline Vector2 triangleToSquare(float b1, float b2) {
    const float s = std::clamp(1.f - b2, 0.f, 1.f);
    const float x = s > 0.f ? std::clamp(b1 / s, 0.f, 1.f) : 0.f;
    return Vector2(x, s * s);
}

/// 1 - cos(theta_max) of the cone that a sphere of radius `r` at squared distance `d2` > r^2
/// subtends, without the cancellation of 1 - sqrt(1 - r^2 / d2) for small spheres.
inline float oneMinusCosCone(float r2, float d2) {
    const float sin2 = std::min(r2 / d2, 1.f);
    return sin2 / (1.f + std::sqrt(1.f - sin2));
}

/// Uniform cone sample about `axis` with 1 - cos(theta_max) = `oneMinusCosMax`. The sine is
/// formed from 1 - cos theta directly, so that cones of a few micro-steradians keep their
/// resolution (cos theta itself rounds to 1 there).
inline Dir sampleCone(const Dir& axis, const Dir& u, const Dir& v, float oneMinusCosMax,
                      const Vector2& sample) {
    const float oneMinusCos = oneMinusCosMax * sample.x;
    const float sinTheta = std::sqrt(std::max(0.f, oneMinusCos * (2.f - oneMinusCos)));
    return aboutAxis(axis, u, v, 1.f - oneMinusCos, sinTheta, sample.y);
}

/// Distance along the unit direction `w` from a point to the near intersection with a sphere of
/// squared radius `r2` whose centre lies at `toCentre` from the point, or -1 when the line
/// misses. The squared distance of the centre from the line is taken from the perpendicular
/// component of `toCentre`, which stays accurate for spheres far away (the textbook
/// b^2 - |o - c|^2 + r^2 cancels there). With `tangentOnMiss` a line that misses by rounding
/// (a direction drawn at the rim of the sphere's cone) gets the tangent point instead.
inline float nearSphereHit(const Dir& toCentre, const Dir& w, float r2,
                           bool tangentOnMiss = false) {
    const float along = dot(w, toCentre);
    const Dir perp = toCentre - w * along;
    float disc = r2 - lengthSqr(perp);
    if (!(disc >= 0.f)) {
        if (!tangentOnMiss) return -1.f;
        disc = 0.f;
    }
    return along - std::sqrt(disc);
}

}  // namespace LightSampling
