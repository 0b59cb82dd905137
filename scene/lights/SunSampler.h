#pragma once

#include "structs/Dir.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"
#include "utils/MathConstants.h"

/// Directions drawn uniformly inside the cone of the sun's disk: cos theta = 1 - (1 - cos
/// theta_sun) u.x and phi = 2 pi u.y about the sun's direction, density 1 / Omega_sun with
/// Omega_sun = 2 pi (1 - cos theta_sun). The disk has the constant radiance `radiance`; the sky
/// around it belongs to the environment light.
class SunSampler {
public:
    static constexpr bool CONSTANT = false;
    /// Disk radii are clamped to [MIN_HALF_ANGLE, MAX_HALF_ANGLE]: 1e-4 rad, about a fiftieth of
    /// the real sun's, keeps the cone's solid angle representable; a hemisphere is the largest.
    static constexpr float MIN_HALF_ANGLE = 1e-4f;
    static constexpr float MAX_HALF_ANGLE = 0.5f * PI;

    /// `direction` towards the sun's centre (normalised here), `halfAngle` the angular radius of
    /// its disk in radians (at least a tiny positive value).
    SunSampler(const Dir& direction, float halfAngle, const XYZ& radiance);

    Dir sample(const Vector2& u, float& pdf) const;
    float pdf(const Dir& d) const { return inside(d) ? 1.f / solidAngle : 0.f; }
    XYZ radiance(const Dir& d) const { return inside(d) ? disk : XYZ::BLACK; }
    /// Mean over the sphere of the radiance's (x + y + z) / 3.
    float average() const { return disk.average() * solidAngle * INV_FOUR_PI; }

    float coneSolidAngle() const { return solidAngle; }
    const Dir& axis() const { return w; }

private:
    /// 1 - cos theta = |d - w|^2 / 2 keeps its precision in the sun's narrow cone, where cos
    /// theta itself is within a few float steps of 1.
    bool inside(const Dir& d) const { return lengthSqr(d - w) < 2.f * oneMinusCosHalfAngle; }

    Dir w, u, v;  ///< the sun's frame, w towards its centre
    float oneMinusCosHalfAngle;
    float solidAngle;
    XYZ disk;
};
