#pragma once

#include <algorithm>

#include "scene/materials/SampleSource.h"
#include "structs/colors/XYZ.h"

/// Russian roulette for the paths of the particle renderers: after START_DEPTH bounces a path
/// goes on with the probability of its throughput's change over the last bounce, and then counts
/// 1 / that, so that its weight stays near the one it had. It never goes on with more probability
/// than MAX_SURVIVAL: a path of a white furnace would otherwise never end.
struct RussianRoulette {
    static constexpr int START_DEPTH = 3;
    static constexpr float MAX_SURVIVAL = 0.95f;

    /// Plays for a path at bounce `depth` whose throughput went from `before` to `beta`, drawing
    /// from `dimension` of `random` only when it plays; false when the path ends, else `beta`
    /// carries the survival's weight.
    static bool survives(int depth, const XYZ& before, XYZ& beta, Abstract::SampleSource& random,
                         int dimension) {
        if (depth < START_DEPTH) return true;
        const float survival =
            std::min(MAX_SURVIVAL, largest(beta) / std::max(largest(before), 1e-30f));
        float q;
        random.getSamples1D(dimension, 1, &q);
        if (!(q < survival)) return false;
        beta = beta * (1.f / survival);
        return true;
    }

private:
    static float largest(const XYZ& c) { return std::max({c.x, c.y, c.z}); }
};
