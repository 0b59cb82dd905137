#pragma once

#include <cstdint>

#include "structs/Dir.h"
#include "structs/Pos.h"

/// Surface data of a ray hit, filled in two stages: a primitive's `intersect` writes the cheap
/// part (t, two barycentric weights, the unnormalised geometric normal), `finalize` the rest,
/// once, for the accepted hit only. The scalars ride in the spare fourth lanes.
struct HitGeometry {
    Pos position;         ///< written by finalize; w = t, the ray parameter of the hit
    Dir shadingNormal;    ///< unit after finalize; w = barycentric weight of corner 0
    Dir geometricNormal;  ///< unnormalised after intersect, unit after finalize; w = weight of corner 1
    std::uint32_t mapIndex[3] = {0, 0, 0};  ///< mapping-coordinate index per corner, flags cleared

    float t() const { return position.w; }
    void setT(float t) { position.w = t; }
    float w0() const { return shadingNormal.w; }
    float w1() const { return geometricNormal.w; }
    /// The weight of corner 2 is not stored: 1 - w0 - w1.
    float w2() const { return 1.f - w0() - w1(); }
    void setWeights(float w0, float w1) {
        shadingNormal.w = w0;
        geometricNormal.w = w1;
    }
};
