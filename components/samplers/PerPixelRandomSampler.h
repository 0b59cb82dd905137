#pragma once

#include <cstdint>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/PixelSamplerGrid.h"
#include "components/samplers/SimplePixelSampler.h"
#include "utils/GlobalRandom.h"

/// One independent pseudo-random stream per image pixel, so that a pixel's numbers do not depend
/// on which thread renders it or in which order. Rng is ShirleyRng, MultiplyWithCarryRandom or
/// TeaTemplate<6>.
template <class Rng>
class PerPixelRandomSampler final : public PixelSamplerGrid<SimplePixelSampler<Rng>> {
public:
    /// Reads the resolution and random.seed (the clock when 0): a local xorshift seeded from it
    /// gives each pixel, in storage order, its seed as one raw output.
    explicit PerPixelRandomSampler(const Abstract::Settings& settings)
        : PixelSamplerGrid<SimplePixelSampler<Rng>>(settings) {
        MultiplyWithCarryRandom local(
            randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED)));
        this->forEachPixel([&](SimplePixelSampler<Rng>& pixel) { pixel.seed(local.next()); });
    }

    /// Seeded with trunc(u * 2^30) + 1 for one draw u of the global generator.
    Abstract::PixelSampler* createPixelSampler() override {
        return new SimplePixelSampler<Rng>(std::uint32_t(globalRandomFloat() * 1073741824.f) + 1u);
    }
};
