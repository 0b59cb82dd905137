#pragma once

#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RadicalInverse.h"
#include "components/samplers/RandomFill.h"

/// A pixel stream of five Halton dimensions over the pixel's sample index i: the image-plane
/// position (2D dimension 0) is (phi_5(i), phi_7(i)), the lens position (2D dimension 2)
/// (phi_2(i), phi_3(i)), the time (1D dimension 4) phi_11(i). One point per request of those
/// dimensions; every other value comes from the pixel's xorshift.
class Deterministic5dRandom final : public Abstract::PixelSampler {
public:
    Deterministic5dRandom() = default;
    /// Starts at sample index `start`; the xorshift is seeded with the same number.
    explicit Deterministic5dRandom(std::uint32_t start) { reset(start); }

    void reset(std::uint32_t start) {
        index = start;
        rng.seed(start);
    }

    /// Dimension 4: one Halton value, then (count > 1) xorshift values.
    void getSamples1D(int dimension, int count, float* out) override {
        if (dimension == 4 && count > 0) {
            out[0] = radicalInverse<11>(index);
            fillUniform1D(rng, count - 1, out + 1);
        } else {
            fillUniform1D(rng, count, out);
        }
    }

    /// Dimensions 0 and 2: one Halton point, then (count > 1) xorshift points.
    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (count > 0 && (dimension == 0 || dimension == 2)) {
            out[0] = dimension == 0 ? Vector2(radicalInverse<5>(index), radicalInverse<7>(index))
                                    : Vector2(radicalInverse<2>(index), radicalInverse<3>(index));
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
