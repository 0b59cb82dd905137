#include "utils/GlobalRandom.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/UnitFloat.h"

namespace {

std::atomic<std::uint32_t> seedValue{0};
std::mutex generatorLock;
MultiplyWithCarryRandom generator;

}  // namespace

void seedGlobalRandom(std::uint32_t seed) {
    std::lock_guard<std::mutex> guard(generatorLock);
    generator.seed(seed);
    seedValue.store(seed);
}

std::uint32_t globalRandomSeed() { return seedValue.load(); }

std::uint32_t globalRandomNext() {
    std::lock_guard<std::mutex> guard(generatorLock);
    return generator.next();
}

float globalRandomFloat() { return toUnitFloat(globalRandomNext()); }

std::uint32_t randomSeedFromSetting(std::int32_t value) {
    if (value != 0) return std::uint32_t(value);
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::uint32_t seed = std::uint32_t(ticks) ^ std::uint32_t(std::uint64_t(ticks) >> 32);
    return seed != 0 ? seed : 1u;
}
