#include "components/samplers/ScalableDeterministic5dSampler.h"

#include "utils/GlobalRandom.h"

ScalableDeterministic5dSampler::ScalableDeterministic5dSampler(const Abstract::Settings& settings)
    : PixelSamplerGrid<ScalableDeterministic5dRandom>(settings),
      own(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED))) {
    forEachPixel([&](ScalableDeterministic5dRandom& pixel) { pixel.reset(own.next()); });
}

Abstract::PixelSampler* ScalableDeterministic5dSampler::createPixelSampler() {
    std::lock_guard<std::mutex> guard(lock);
    return new ScalableDeterministic5dRandom(own.next());
}
