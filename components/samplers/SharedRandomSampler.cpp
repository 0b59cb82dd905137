#include "components/samplers/SharedRandomSampler.h"

#include <atomic>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/samplers/JenkinsMix.h"
#include "utils/GlobalRandom.h"

namespace {

std::atomic<std::uint64_t> nextInstanceId{1};

// The stream a thread used last, tagged with the id of the sampler it belongs to. Ids are never
// reused, so a stale entry (its sampler destroyed) can never be mistaken for a live one.
thread_local std::uint64_t cachedOwner = 0;
thread_local SharedRandomSampler::Stream* cachedStream = nullptr;

}  // namespace

SharedRandomSampler::SharedRandomSampler(const Abstract::Settings& settings)
    : SharedRandomSampler(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED))) {}

SharedRandomSampler::SharedRandomSampler(std::uint32_t seed)
    : id(nextInstanceId.fetch_add(1)), seed(seed) {}

Abstract::PixelSampler* SharedRandomSampler::getPixelSampler(int, int) {
    if (cachedOwner != id) {
        cachedStream = streamOfNewThread();
        cachedOwner = id;
    }
    return cachedStream;
}

SharedRandomSampler::Stream* SharedRandomSampler::streamOfNewThread() {
    std::lock_guard<std::mutex> guard(lock);
    const std::uint32_t arrival = std::uint32_t(streams.size());
    const std::uint32_t streamSeed = arrival == 0 ? seed : jenkinsMix(seed, arrival, 0x5EED5EEDu);
    streams.push_back(std::make_unique<Stream>(streamSeed));
    return streams.back().get();
}

Abstract::PixelSampler* SharedRandomSampler::createPixelSampler() {
    return new Stream(std::uint32_t(globalRandomFloat() * 1073741824.f));
}
