#pragma once

#include "core/Export.h"

namespace Rarazo {
struct ShadeContext;
}

/// Ambient occlusion at a shading point: the share of a lobe about the normal that is blocked
/// within a distance, shaped by a contrast exponent.
class AoShader {
public:
    AoShader(int samples, float spread, float contrast, bool invert)
        : samples(samples), spread(spread), contrast(contrast), invert(invert) {}

    /// Occlusion in [0, 1] of the vertex `ctx` by geometry nearer than `maxDistance` (1 fully
    /// occluded). A vertex with less than 5% of its path's sampling effort traces nothing and
    /// answers 0 (unoccluded: the cheapest unbiased-looking guess for a faint contribution).
    float eval(const Rarazo::ShadeContext& ctx, float maxDistance) const;

    /// Rays traced for a vertex with sample multiplier `multiplier` (at least 4).
    int rayCount(float multiplier) const;

    int samples;
    float spread;    ///< exponent of the cosine-power sampling lobe
    float contrast;  ///< exponent applied to the occlusion
    bool invert;     ///< sample about the negated normal
};
