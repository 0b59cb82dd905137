#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "components/AbstractRandomSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"

namespace Abstract {
class Settings;
}

/// One pseudo-random stream for the whole image: every pixel asks for the same stream, seeded
/// directly from random.seed, so there is no per-pixel state at all.
///
/// A stream may only be used by one thread at a time, so "the same stream" means the same stream
/// per thread: the first thread that asks gets the stream seeded with random.seed itself (a
/// single-threaded render sees exactly that one sequence), every further thread its own stream,
/// seeded from random.seed and its arrival number. Handing one generator to all rendering threads
/// would make them race on its state.
class SharedRandomSampler final : public Abstract::RandomSampler, private Noncopyable {
public:
    using Stream = SimplePixelSampler<MultiplyWithCarryRandom>;

    /// Reads random.seed (the clock when 0).
    explicit SharedRandomSampler(const Abstract::Settings& settings);
    explicit SharedRandomSampler(std::uint32_t seed);

    /// The calling thread's stream, the same for every pixel. The first call of a thread takes a
    /// lock and allocates; later calls do neither.
    Abstract::PixelSampler* getPixelSampler(int x, int y) override;
    /// Seeded with trunc(u * 2^30) for one draw u of the global generator.
    Abstract::PixelSampler* createPixelSampler() override;

private:
    Stream* streamOfNewThread();

    const std::uint64_t id;  ///< unique per instance, never reused: keys the per-thread cache
    const std::uint32_t seed;
    std::mutex lock;
    std::vector<std::unique_ptr<Stream>> streams;
};
