#pragma once

#include <mutex>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/PixelSamplerGrid.h"
#include "components/samplers/ScalableDeterministicOptimalRandom.h"

/// One Sobol sequence shared by a square tile of pixels (ScalableDeterministicOptimalRandom per
/// pixel). The tile is the smallest power-of-two square that covers the image, up to
/// 2^SobolTileIndexer::MAX_EXPONENT pixels a side (larger images repeat the tile), so that the
/// image-plane positions of all pixels together form one low-discrepancy set.
class ScalableDeterministicOptimalSampler final
    : public PixelSamplerGrid<ScalableDeterministicOptimalRandom> {
public:
    /// Reads the resolution and random.seed (the clock when 0) and seeds the sampler's own
    /// xorshift from it; its first output is the scramble key of the tile, then each pixel's
    /// xorshift gets one raw output, in storage order. Every pixel starts at its point of block 0.
    explicit ScalableDeterministicOptimalSampler(const Abstract::Settings& settings);

    /// A stream of a one-pixel tile (every index is its own), with its own scramble key and a
    /// start block, both drawn from the sampler's own xorshift.
    Abstract::PixelSampler* createPixelSampler() override;

    /// k of the 2^k x 2^k tile for an image of width x height pixels.
    static int tileExponentFor(int width, int height);

    int tileExponent() const { return exponent; }

private:
    std::mutex lock;  ///< createPixelSampler may be called from several threads
    MultiplyWithCarryRandom own;
    int exponent = 0;
};
