#pragma once

#include <algorithm>
#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/DimensionFlags.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RandomFill.h"
#include "components/samplers/SobolMatrices.h"
#include "components/samplers/SobolTileIndexer.h"

/// A pixel stream that is one pixel's share of a Sobol sequence laid over a tile of 2^k x 2^k
/// pixels: the image-plane position (2D dimension 0) comes from matrices 0 and 1 (fixed
/// scrambles) scaled by 2^k, and the stream visits exactly the indices whose point falls into its
/// own pixel, one per block of 2^2k indices. Every other dimension is served as in
/// ScalableDeterministicPathtracingRandom (matrices 2d and 2d + 1, first request per sample only),
/// at the same shared index, with scrambles hashed from a key that all pixels of the tile share:
/// the samples of neighbouring pixels then stratify the other dimensions jointly too.
class ScalableDeterministicOptimalRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint32_t SCRAMBLE_X = 0xAABBCCDDu;
    static constexpr std::uint32_t SCRAMBLE_Y = 0xFEFEFFEEu;
    /// Two ulps below 1: the largest sub-pixel offset handed out.
    static constexpr float MAX_OFFSET = 0.99999988f;

    ScalableDeterministicOptimalRandom() = default;

    /// `seed` seeds the xorshift; `key` the scrambles of dimensions other than the pixel position;
    /// `tileExponent` is k (0..SobolTileIndexer::MAX_EXPONENT); (x, y) the pixel inside its tile;
    /// the stream starts at its point of block `firstBlock`.
    void reset(std::uint32_t seed, std::uint32_t newKey, int tileExponent, int x, int y,
               std::uint64_t firstBlock) {
        rng.seed(seed);
        key = newKey;
        exponent = std::uint8_t(tileExponent);
        cellX = std::uint16_t(x);
        cellY = std::uint16_t(y);
        index = SobolTileIndexer::indexInCell(exponent, cellX, cellY, firstBlock, SCRAMBLE_X,
                                              SCRAMBLE_Y);
        used.clear();
    }

    void getSamples1D(int dimension, int count, float* out) override {
        // 1D dimension 0 would be one coordinate of the pixel position: not a Sobol dimension of
        // its own here.
        if (count > 0 && dimension != 0 && used.claim(dimension)) {
            out[0] = toUnitFloat(sobolSample(2 * dimension, index, scrambleOf(2 * dimension)));
            fillUniform1D(rng, count - 1, out + 1);
        } else {
            fillUniform1D(rng, count, out);
        }
    }

    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (count > 0 && used.claim(dimension)) {
            if (dimension == 0) {
                out[0] = pixelOffset();
            } else {
                const int m = 2 * dimension;
                out[0] = Vector2(toUnitFloat(sobolSample(m, index, scrambleOf(m))),
                                 toUnitFloat(sobolSample(m + 1, index, scrambleOf(m + 1))));
            }
            fillUniform2D(rng, count - 1, out + 1);
        } else {
            fillUniform2D(rng, count, out);
        }
    }

    /// On to this pixel's index in the next block.
    void nextSample() override {
        index = SobolTileIndexer::indexInCell(exponent, cellX, cellY, (index >> (2 * exponent)) + 1,
                                              SCRAMBLE_X, SCRAMBLE_Y);
        used.clear();
    }

    /// Called on a stream at its start: moves on to its sample k as if k samples had been taken,
    /// the pseudo-random part reseeded from its start and k (PixelSamplerGrid::seekSample).
    void restartAt(std::uint64_t k) {
        index = SobolTileIndexer::indexInCell(exponent, cellX, cellY, (index >> (2 * exponent)) + k,
                                              SCRAMBLE_X, SCRAMBLE_Y);
        used.clear();
        reseedForSample(rng, k);
    }

    std::uint64_t sampleIndex() const { return index; }
    int tileExponent() const { return exponent; }
    std::uint32_t scrambleOf(int matrix) const { return sobolScramble(key, matrix); }

private:
    // The tile point scaled by 2^k minus the pixel's position: shifting out the k bits that name
    // the pixel keeps all 23 float bits for the offset inside it.
    Vector2 pixelOffset() const {
        const std::uint32_t x = sobolSample(0, index, SCRAMBLE_X) << exponent;
        const std::uint32_t y = sobolSample(1, index, SCRAMBLE_Y) << exponent;
        return {std::min(toUnitFloat(x), MAX_OFFSET), std::min(toUnitFloat(y), MAX_OFFSET)};
    }

    MultiplyWithCarryRandom rng;
    std::uint64_t index = 0;
    DimensionFlags used;
    std::uint32_t key = 0;
    std::uint16_t cellX = 0, cellY = 0;
    std::uint8_t exponent = 0;
};
