#include "components/samplers/ScalableDeterministicOptimalSampler.h"

#include <algorithm>

#include "utils/GlobalRandom.h"

ScalableDeterministicOptimalSampler::ScalableDeterministicOptimalSampler(
    const Abstract::Settings& settings)
    : PixelSamplerGrid<ScalableDeterministicOptimalRandom>(settings),
      own(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED))),
      exponent(tileExponentFor(width(), height())) {
    const std::uint32_t key = own.next();
    const int mask = (1 << exponent) - 1;
    for (int x = 0; x < width(); ++x) {
        for (int y = 0; y < height(); ++y) {
            pixels(x, y).reset(own.next(), key, exponent, x & mask, y & mask, 0);
        }
    }
}

Abstract::PixelSampler* ScalableDeterministicOptimalSampler::createPixelSampler() {
    std::lock_guard<std::mutex> guard(lock);
    auto* stream = new ScalableDeterministicOptimalRandom();
    const std::uint32_t seed = own.next();
    const std::uint32_t key = own.next();
    stream->reset(seed, key, 0, 0, 0, own.next() & 0xFFFFFu);
    return stream;
}

int ScalableDeterministicOptimalSampler::tileExponentFor(int width, int height) {
    int k = 0;
    while (k < SobolTileIndexer::MAX_EXPONENT && (1 << k) < std::max(width, height)) ++k;
    return k;
}
