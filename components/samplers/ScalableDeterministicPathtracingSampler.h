#pragma once

#include <mutex>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/PixelSamplerGrid.h"
#include "components/samplers/ScalableDeterministicPathtracingRandom.h"

/// One many-dimensional scrambled Sobol stream (ScalableDeterministicPathtracingRandom) per image
/// pixel.
class ScalableDeterministicPathtracingSampler final
    : public PixelSamplerGrid<ScalableDeterministicPathtracingRandom> {
public:
    /// Reads the resolution and random.seed (the clock when 0), seeds the sampler's own xorshift
    /// from it and seeds each pixel's stream, in storage order, with one raw output.
    explicit ScalableDeterministicPathtracingSampler(const Abstract::Settings& settings);

    /// A stream seeded with the next raw output of the sampler's own xorshift.
    Abstract::PixelSampler* createPixelSampler() override;

private:
    std::mutex lock;  ///< createPixelSampler may be called from several threads
    MultiplyWithCarryRandom own;
};
