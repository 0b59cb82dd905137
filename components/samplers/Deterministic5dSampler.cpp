#include "components/samplers/Deterministic5dSampler.h"

#include "utils/GlobalRandom.h"

Deterministic5dSampler::Deterministic5dSampler(const Abstract::Settings& settings)
    : PixelSamplerGrid<Deterministic5dRandom>(settings) {
    MultiplyWithCarryRandom local(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED)));
    forEachPixel([&](Deterministic5dRandom& pixel) {
        pixel.reset(std::uint32_t(local.nextFloat() * 65536.f + 1.f));
    });
}

Abstract::PixelSampler* Deterministic5dSampler::createPixelSampler() {
    return new Deterministic5dRandom(std::uint32_t(globalRandomFloat() * 65536.f) + 1u);
}
