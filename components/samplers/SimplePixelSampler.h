#pragma once

#include <cstdint>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/RandomFill.h"

/// A pixel stream that is nothing but a pseudo-random generator: every dimension and every sample
/// draws the next numbers. Rng is MultiplyWithCarryRandom, ShirleyRng or TeaTemplate<6>.
template <class Rng>
class SimplePixelSampler final : public Abstract::PixelSampler {
public:
    SimplePixelSampler() = default;
    explicit SimplePixelSampler(std::uint32_t s) : rng(s) {}

    void seed(std::uint32_t s) { rng.seed(s); }

    void getSamples1D(int, int count, float* out) override { fillUniform1D(rng, count, out); }
    void getSamples2D(int, int count, Vector2* out) override { fillUniform2D(rng, count, out); }
    void nextSample() override {}
    /// Reseeds the generator for sample k from its start (PixelSamplerGrid::seekSample).
    void restartAt(std::uint64_t k) { reseedForSample(rng, k); }

private:
    Rng rng;
};
