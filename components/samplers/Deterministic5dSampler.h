#pragma once

#include "components/samplers/Deterministic5dRandom.h"
#include "components/samplers/PixelSamplerGrid.h"

/// One Halton stream (Deterministic5dRandom) per image pixel, each starting at its own index so
/// that neighbouring pixels do not repeat the same points.
class Deterministic5dSampler final : public PixelSamplerGrid<Deterministic5dRandom> {
public:
    /// Reads the resolution and random.seed (the clock when 0). A local xorshift seeded from it is
    /// stepped once per pixel in storage order; with u its float, the pixel starts at
    /// trunc(u * 65536 + 1).
    explicit Deterministic5dSampler(const Abstract::Settings& settings);

    /// Starts at trunc(u * 65536) + 1 for one draw u of the global generator.
    Abstract::PixelSampler* createPixelSampler() override;
};
