#pragma once

#include <mutex>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/PixelSamplerGrid.h"
#include "components/samplers/ScalableDeterministic5dRandom.h"

/// One scrambled Sobol stream (ScalableDeterministic5dRandom) per image pixel.
class ScalableDeterministic5dSampler final
    : public PixelSamplerGrid<ScalableDeterministic5dRandom> {
public:
    /// Reads the resolution and random.seed (the clock when 0), seeds the sampler's own xorshift
    /// from it and gives each pixel, in storage order, one raw output as its scramble.
    explicit ScalableDeterministic5dSampler(const Abstract::Settings& settings);

    /// A stream whose scramble is the next raw output of the sampler's own xorshift.
    Abstract::PixelSampler* createPixelSampler() override;

private:
    std::mutex lock;  ///< createPixelSampler may be called from several threads
    MultiplyWithCarryRandom own;
};
