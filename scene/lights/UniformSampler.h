#pragma once

#include <algorithm>
#include <cmath>

#include "structs/Dir.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"
#include "utils/MathConstants.h"

/// Directions drawn uniformly over the sphere: the sampler of a constant-colour environment.
class UniformSampler {
public:
    static constexpr float PDF = INV_FOUR_PI;
    /// Whether the environment it samples is constant.
    static constexpr bool CONSTANT = true;

    explicit UniformSampler(const XYZ& color) : color(color) {}

    /// Uniform direction for the sample `u` (Archimedes: z uniform in [-1, 1]).
    static Dir direction(const Vector2& u) {
        const float z = 1.f - 2.f * u.x;
        const float s = std::sqrt(std::max(0.f, 1.f - z * z));
        const float phi = TWO_PI * u.y;
        return Dir(s * std::cos(phi), s * std::sin(phi), z);
    }

    Dir sample(const Vector2& u, float& pdf) const {
        pdf = PDF;
        return direction(u);
    }
    float pdf(const Dir&) const { return PDF; }
    XYZ radiance(const Dir&) const { return color; }
    /// Mean over the sphere of the radiance's (x + y + z) / 3.
    float average() const { return color.average(); }

private:
    XYZ color;
};
