#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/lights/EnviroTable.h"

/// Directions drawn from rectangles of similar texels of the tabulated environment: a coarse
/// distribution for maps with large even areas (skies, studio backdrops), cheap to build and to
/// search.
///
/// Merging (threshold t, `subdivEnviroThreshold`): scanning the texels row by row, each texel not
/// yet taken starts a rectangle, which grows to the right while the texels differ from the
/// starting one by at most t in every component, then downwards while the whole row segment does;
/// its texels are averaged and taken. Rectangles with a non-black average are the patches.
///
/// A patch is drawn with probability proportional to its average times its texel count (its
/// share of the environment's power), found in the cumulative table through a guide table, and
/// a direction is drawn uniformly inside it: the density is (P.x + P.y + P.z) / 3 / (4 pi a) for
/// patch average P and mean radiance a.
class FastSampler {
public:
    static constexpr bool CONSTANT = false;

    FastSampler(std::unique_ptr<EnviroTable> table, float threshold);

    Dir sample(const Vector2& u, float& pdf) const;
    float pdf(const Dir& d) const;
    XYZ radiance(const Dir& d) const { return table->radiance(d); }
    float average() const { return table->average(); }

    /// The patches, for inspection: the first texel (i, j), the extent in texels, the average.
    struct Patch {
        int i, j, width, height;
        XYZ average;
    };
    const std::vector<Patch>& patches() const { return patchList; }

private:
    std::unique_ptr<EnviroTable> table;
    std::vector<Patch> patchList;
    std::vector<float> cdf;             ///< patches + 1 ascending entries, 0 .. 1
    std::vector<float> density;         ///< per patch: solid-angle density of its directions
    std::vector<std::int32_t> guide;    ///< guide[g]: first patch whose upper cdf exceeds g / G
    std::vector<std::int32_t> patchOf;  ///< per texel (x-major): its patch, -1 when black
};
