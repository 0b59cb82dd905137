#pragma once

#include <algorithm>
#include <cstdint>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/Pos.h"
#include "utils/adt/Stack.h"

/// A triangle placed in world space by a motion-blurred instance (or with animated corners): per
/// corner, `count` world-space positions spread evenly over the normalised shutter interval.
class TransformedAnimatedTriangle : public Abstract::TransformedPrimitive {
public:
    std::uint32_t count = 0;
    Rarazo::Stack<Pos, int> vertices[3];    ///< `count` samples per corner
    std::uint32_t mapIndex[3] = {0, 0, 0};  ///< flags cleared

    /// Corner `corner` at normalised time `time`: the blend of samples k and k + 1 around
    /// s = (count - 1) time, with k clamped to count - 2 so that time 1 stays inside the array.
    Pos vertexAt(int corner, float time) const {
        const Rarazo::Stack<Pos, int>& v = vertices[corner];
        if (count <= 1) return v[0];
        const float s = float(count - 1) * std::clamp(time, 0.f, 1.f);
        const int k = std::min(int(s), int(count) - 2);
        const float f = s - float(k);
        return v[k] * (1.f - f) + v[k + 1] * f;
    }
};
