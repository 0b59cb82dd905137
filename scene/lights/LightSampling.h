#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/lights/LightSample.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/Warps.h"
#include "utils/MathConstants.h"

/// Geometry and density helpers shared by the light sources.
namespace LightSampling {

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

/// 1 - cos(theta_max) of the cone that a sphere of radius `r` at squared distance `d2` > r^2
/// subtends, without the cancellation of 1 - sqrt(1 - r^2 / d2) for small spheres.
inline float oneMinusCosCone(float r2, float d2) {
    const float sin2 = std::min(r2 / d2, 1.f);
    return sin2 / (1.f + std::sqrt(1.f - sin2));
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
