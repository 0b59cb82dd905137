#pragma once

#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RandomFill.h"
#include "components/samplers/SobolMatrices.h"

/// A pixel stream of five scrambled Sobol dimensions over the pixel's sample index: the
/// image-plane position (2D dimension 0) from matrices 1 and 2, the lens position (2D dimension 2)
/// from matrices 3 and 4, the time (1D dimension 4) from matrix 0. One point per request of those
/// dimensions; every other value comes from the pixel's xorshift. The pixel's one 32-bit scramble
/// decorrelates pixels, so every pixel can run the same indices; each matrix XORs its own hash of
/// it (sobolScramble), since XORing both coordinates of a point with the same word would give
/// every pixel the same x XOR y at every sample index.
class ScalableDeterministic5dRandom final : public Abstract::PixelSampler {
public:
    /// Every stream starts here: the first 2^15 points are skipped.
    static constexpr std::uint64_t START_INDEX = 32768;

    ScalableDeterministic5dRandom() = default;
    explicit ScalableDeterministic5dRandom(std::uint32_t scramble) { reset(scramble); }

    /// Back to START_INDEX with `scramble`, which also seeds the xorshift.
    void reset(std::uint32_t newScramble) {
        scramble = newScramble;
        index = START_INDEX;
        rng.seed(newScramble);
    }

    void getSamples1D(int dimension, int count, float* out) override {
        if (dimension == 4 && count > 0) {
            out[0] = toUnitFloat(sobolSample(0, index, sobolScramble(scramble, 0)));
            fillUniform1D(rng, count - 1, out + 1);
        } else {
            fillUniform1D(rng, count, out);
        }
    }

    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (count > 0 && (dimension == 0 || dimension == 2)) {
            const int matrix = dimension + 1;
            out[0] = Vector2(
                toUnitFloat(sobolSample(matrix, index, sobolScramble(scramble, matrix))),
                toUnitFloat(sobolSample(matrix + 1, index, sobolScramble(scramble, matrix + 1))));
            fillUniform2D(rng, count - 1, out + 1);
        } else {
            fillUniform2D(rng, count, out);
        }
    }

    void nextSample() override { ++index; }
    /// Called on a stream at its start: moves on to its sample k as if k samples had been taken,
    /// the pseudo-random part reseeded from its start and k (PixelSamplerGrid::seekSample).
    void restartAt(std::uint64_t k) {
        index += k;
        reseedForSample(rng, k);
    }

    std::uint64_t sampleIndex() const { return index; }

private:
    MultiplyWithCarryRandom rng;
    std::uint64_t index = START_INDEX;
    std::uint32_t scramble = 0;
};
