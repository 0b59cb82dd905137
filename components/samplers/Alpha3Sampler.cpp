#include "components/samplers/Alpha3Sampler.h"

#include "utils/GlobalRandom.h"

namespace {

// Start indices spread over [1, 100000]: far enough apart that neighbouring pixels do not share
// points, small enough that the radical inverses keep many float digits.
std::uint32_t startIndex(float u) { return std::uint32_t(u * 100000.f) + 1u; }

}  // namespace

Alpha3Sampler::Alpha3Sampler(const Abstract::Settings& settings)
    : PixelSamplerGrid<Alpha3Random>(settings) {
    MultiplyWithCarryRandom local(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED)));
    forEachPixel([&](Alpha3Random& pixel) { pixel.reset(startIndex(local.nextFloat())); });
}

Abstract::PixelSampler* Alpha3Sampler::createPixelSampler() {
    return new Alpha3Random(startIndex(globalRandomFloat()));
}
