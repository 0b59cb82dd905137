#include "components/samplers/ScalableDeterministicPathtracingSampler.h"

#include "utils/GlobalRandom.h"

ScalableDeterministicPathtracingSampler::ScalableDeterministicPathtracingSampler(
    const Abstract::Settings& settings)
    : PixelSamplerGrid<ScalableDeterministicPathtracingRandom>(settings),
      own(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED))) {
    forEachPixel([&](ScalableDeterministicPathtracingRandom& pixel) { pixel.reset(own.next()); });
}

Abstract::PixelSampler* ScalableDeterministicPathtracingSampler::createPixelSampler() {
    std::lock_guard<std::mutex> guard(lock);
    return new ScalableDeterministicPathtracingRandom(own.next());
}
