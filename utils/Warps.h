#pragma once

#include <algorithm>
#include <cmath>

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/FastMath.h"
#include "utils/MathConstants.h"

/// Warps from uniform numbers in [0, 1)^2 to points and directions with known densities, shared
/// by the camera, the materials and the lights. Directions are built in a frame (u, v, axis) the
/// caller supplies or frameAbout completes.
namespace Warps {

/// The largest float below 1: uniform numbers are clamped to it so that 1 - u never vanishes.
inline constexpr float ONE_MINUS_EPSILON = 0x1.fffffep-1f;

/// Shirley and Chiu's concentric map ("A Low Distortion Map Between Disk and Square", 1997):
/// [0, 1)^2 onto the unit disk, (0.5, 0.5) to the centre, keeping strata compact.
inline Vector2 concentricDisk(const Vector2& sample) {
    const float a = 2.f * sample.x - 1.f;
    const float b = 2.f * sample.y - 1.f;
    float rho, phi;
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = QUARTER_PI * (b / a);
        } else {
            rho = b;
            phi = QUARTER_PI * (2.f - a / b);
        }
    } else {
        if (a < b) {
            rho = -a;
            phi = QUARTER_PI * (4.f + b / a);
        } else {
            rho = -b;
            phi = b != 0.f ? QUARTER_PI * (6.f - a / b) : 0.f;
        }
    }
    float s, c;
    FastMath::sincos(phi, s, c);
    return Vector2(rho * c, rho * s);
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

/// Unit vector at polar cosine `cosTheta` and azimuth given by its cosine and sine in the frame
/// (u, v, n).
inline Dir spherical(const Dir& u, const Dir& v, const Dir& n, float cosTheta, float cosPhi,
                     float sinPhi) {
    const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    return (sinTheta * cosPhi) * u + (sinTheta * sinPhi) * v + cosTheta * n;
}

/// Cosine-weighted direction about `n`: sin(theta) = sqrt(u1), phi = 2 pi u2.
inline Dir cosineWeighted(const Dir& u, const Dir& v, const Dir& n, float u1, float u2) {
    float s, c;
    FastMath::sincos(TWO_PI * u2, s, c);
    const float sinTheta = std::sqrt(u1);
    const float cosTheta = std::sqrt(std::max(0.f, 1.f - u1));
    return (sinTheta * c) * u + (sinTheta * s) * v + cosTheta * n;
}

/// Cosine-power lobe about the unit axis `n` with frame (u, v): cos(theta) = (1 - u1)^(1/(e+1)),
/// phi = 2 pi u2, density (e + 1)/(2 pi) cos^e(theta). `invExponent` is 1/(e+1).
inline Dir powerCosine(const Dir& u, const Dir& v, const Dir& n, float invExponent, float u1,
                       float u2) {
    const float cosTheta = std::pow(1.f - u1, invExponent);
    float s, c;
    FastMath::sincos(TWO_PI * u2, s, c);
    return spherical(u, v, n, cosTheta, c, s);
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

/// Uniform cone sample about `axis` with 1 - cos(theta_max) = `oneMinusCosMax`. The sine is
/// formed from 1 - cos theta directly, so that cones of a few micro-steradians keep their
/// resolution (cos theta itself rounds to 1 there).
inline Dir sampleCone(const Dir& axis, const Dir& u, const Dir& v, float oneMinusCosMax,
                      const Vector2& sample) {
    const float oneMinusCos = oneMinusCosMax * sample.x;
    const float sinTheta = std::sqrt(std::max(0.f, oneMinusCos * (2.f - oneMinusCos)));
    return aboutAxis(axis, u, v, 1.f - oneMinusCos, sinTheta, sample.y);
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

}  // namespace Warps
