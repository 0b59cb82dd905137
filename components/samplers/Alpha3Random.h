#pragma once

#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RadicalInverse.h"
#include "components/samplers/RandomFill.h"

/// A pixel stream of three Halton dimensions (bases 2, 3, 5) over the pixel's sample index i:
/// 2D dimension 5 is (phi_3(i), phi_2(i)) and 1D dimension 4 is phi_5(i), one point per request;
/// every other value comes from the pixel's xorshift. The smallest bases have the best
/// low-index uniformity, so they go to the decisions with the largest effect on the image.
class Alpha3Random final : public Abstract::PixelSampler {
public:
    Alpha3Random() = default;
    /// Starts at sample index `start`; the xorshift is seeded with the same number.
    explicit Alpha3Random(std::uint32_t start) { reset(start); }

    void reset(std::uint32_t start) {
        index = start;
        rng.seed(start);
    }

    void getSamples1D(int dimension, int count, float* out) override {
        if (dimension == 4 && count > 0) {
            out[0] = radicalInverse<5>(index);
            fillUniform1D(rng, count - 1, out + 1);
        } else {
            fillUniform1D(rng, count, out);
        }
    }

    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (dimension == 5 && count > 0) {
            out[0] = Vector2(radicalInverse<3>(index), radicalInverse<2>(index));
            fillUniform2D(rng, count - 1, out + 1);
        } else {
            fillUniform2D(rng, count, out);
        }
    }

    void nextSample() override { ++index; }
    /// Called on a stream at its start: moves on to its sample k as if k samples had been taken,
    /// the pseudo-random part reseeded from its start and k (PixelSamplerGrid::seekSample).
    void restartAt(std::uint64_t k) {
        index += std::uint32_t(k);
        reseedForSample(rng, k);
    }

    std::uint32_t sampleIndex() const { return index; }

private:
    MultiplyWithCarryRandom rng;
    std::uint32_t index = 0;
};
