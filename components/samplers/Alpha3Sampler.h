#pragma once

#include "components/samplers/Alpha3Random.h"
#include "components/samplers/PixelSamplerGrid.h"

/// One three-dimensional Halton stream (Alpha3Random) per image pixel, each starting at its own
/// index. The engine's default random sampler.
class Alpha3Sampler final : public PixelSamplerGrid<Alpha3Random> {
public:
    /// Reads the resolution and random.seed (the clock when 0). A local xorshift seeded from it is
    /// stepped once per pixel in storage order; with u its float, the pixel starts at
    /// trunc(u * 100000) + 1.
    explicit Alpha3Sampler(const Abstract::Settings& settings);

    /// Starts at trunc(u * 100000) + 1 for one draw u of the global generator.
    Abstract::PixelSampler* createPixelSampler() override;
};
