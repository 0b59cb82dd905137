#pragma once

#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/DimensionFlags.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RandomFill.h"
#include "components/samplers/SobolMatrices.h"

/// A pixel stream for paths of any length: each of the first DimensionFlags::COUNT dimensions has
/// its own pair of Sobol matrices (2D dimension d: matrices 2d and 2d + 1; 1D dimension d: matrix
/// 2d) with its own scrambles. A dimension is served from Sobol on its first request within a
/// sample only; a repeated request, and any dimension past the table, draws from the xorshift.
///
/// The scrambles are drawn from the pixel's xorshift as one 32-bit key per pixel, from which each
/// matrix's scramble is hashed when used. Storing 92 scrambles per pixel would cost ~370 bytes a
/// pixel (nearly 1 GB at 1920 x 1080); the key keeps the stream a few words.
class ScalableDeterministicPathtracingRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint64_t START_INDEX = 32768;

    ScalableDeterministicPathtracingRandom() = default;
    explicit ScalableDeterministicPathtracingRandom(std::uint32_t seed) { reset(seed); }

    /// Seeds the xorshift, draws the scramble key from it, and goes back to START_INDEX.
    void reset(std::uint32_t seed) {
        rng.seed(seed);
        key = rng.next();
        index = START_INDEX;
        used.clear();
    }

    void getSamples1D(int dimension, int count, float* out) override {
        if (count > 0 && used.claim(dimension)) {
            out[0] = toUnitFloat(sobolSample(2 * dimension, index, scrambleOf(2 * dimension)));
            fillUniform1D(rng, count - 1, out + 1);
        } else {
            fillUniform1D(rng, count, out);
        }
    }

    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (count > 0 && used.claim(dimension)) {
            const int m = 2 * dimension;
            out[0] = Vector2(toUnitFloat(sobolSample(m, index, scrambleOf(m))),
                             toUnitFloat(sobolSample(m + 1, index, scrambleOf(m + 1))));
            fillUniform2D(rng, count - 1, out + 1);
        } else {
            fillUniform2D(rng, count, out);
        }
    }

    void nextSample() override {
        ++index;
        used.clear();
    }

    /// Called on a stream at its start: moves on to its sample k as if k samples had been taken,
    /// the pseudo-random part reseeded from its start and k (PixelSamplerGrid::seekSample).
    void restartAt(std::uint64_t k) {
        index += k;
        used.clear();
        reseedForSample(rng, k);
    }

    std::uint64_t sampleIndex() const { return index; }
    /// The XOR scramble of Sobol matrix `matrix` in this stream.
    std::uint32_t scrambleOf(int matrix) const { return sobolScramble(key, matrix); }

private:
    MultiplyWithCarryRandom rng;
    std::uint64_t index = START_INDEX;
    DimensionFlags used;
    std::uint32_t key = 0;
};
