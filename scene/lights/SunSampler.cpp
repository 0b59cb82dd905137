#include "scene/lights/SunSampler.h"

#include <algorithm>
#include <cmath>

#include "utils/MathConstants.h"
#include "utils/Warps.h"

SunSampler::SunSampler(const Dir& direction, float halfAngle, const XYZ& radiance)
    : w(normalize(direction)), disk(radiance) {
    Warps::frameAbout(w, u, v);
    const float angle = std::clamp(halfAngle, MIN_HALF_ANGLE, MAX_HALF_ANGLE);
    // 1 - cos written with the half-angle sine, exact for small disks.
    const float s = std::sin(0.5f * angle);
    oneMinusCosHalfAngle = 2.f * s * s;
    solidAngle = TWO_PI * oneMinusCosHalfAngle;
}

Dir SunSampler::sample(const Vector2& r, float& pdf) const {
    const float oneMinusCos = oneMinusCosHalfAngle * r.x;
    const float cosTheta = 1.f - oneMinusCos;
    const float sinTheta = std::sqrt(std::max(0.f, oneMinusCos * (2.f - oneMinusCos)));
    const float phi = TWO_PI * r.y;
    pdf = 1.f / solidAngle;
    return normalize(u * (sinTheta * std::cos(phi)) + v * (sinTheta * std::sin(phi)) +
                     w * cosTheta);
}
