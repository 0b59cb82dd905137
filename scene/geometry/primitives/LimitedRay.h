#pragma once

#include <limits>

#include "structs/Dir.h"
#include "structs/Pos.h"

/// A ray with the open interval (tMin, tMax) of parameters at which hits count. The direction
/// need not be normalised: hit parameters are in units of it. Acceleration structures shrink
/// tMax to every accepted hit, so later candidates must be nearer.
struct LimitedRay {
    Pos origin;
    Dir direction;
    float tMin = 0.f;
    float tMax = 0.f;

    /// Moves the start just past a hit at parameter `t` on a surface the ray passes through: a
    /// relative step that outgrows rounding at any distance, plus the scene's offset `epsilon`.
    void skipPast(float t, float epsilon) { tMin = t * 1.0000008f + epsilon; }
};

/// A ray from `origin` along `direction` whose hits count in (tMin, tMax): tMin is the offset
/// that moves a secondary ray off the surface it leaves.
inline LimitedRay spawnRay(const Pos& origin, const Dir& direction, float tMin,
                           float tMax = std::numeric_limits<float>::infinity()) {
    LimitedRay ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.tMin = tMin;
    ray.tMax = tMax;
    return ray;
}
