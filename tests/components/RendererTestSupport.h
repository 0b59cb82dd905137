#pragma once

// What the image-driver tests share: a session without a scene whose samples are counted by a
// test body instead of being traced. The per-pixel counts are plain integers and every sample
// draws from its pixel's stream, so that ThreadSanitizer reports a pixel sampled by two threads
// at once even when no count is lost.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "host/SettingsStore.h"
#include "misc/multithreading/WorkerPool.h"
#include "tests/support/RecordingLogger.h"
#include "utils/GlobalRandom.h"

constexpr int IMAGE_SIZE = 96;

struct Tally {
    std::vector<int> perPixel = std::vector<int>(IMAGE_SIZE * IMAGE_SIZE, 0);
    std::atomic<std::int64_t> samples{0};
    std::atomic<int> misplaced{0};  // samples outside [pixel, pixel + 0.999]
    std::atomic<int> threadsSeen[64] = {};
    bool record = false;  // keep the positions and OS threads (one lock per sample)
    std::mutex lock;
    std::vector<Vector2> positions;
    std::set<std::thread::id> osThreads;
    Context* context = nullptr;
    std::int64_t abortAfter = 0;  // sets the abort flag at this sample (0: never)
    std::int64_t throwAt = 0;     // throws at this sample (0: never)

    int count(int x, int y) const { return perPixel[std::size_t(y * IMAGE_SIZE + x)]; }
};

struct TallyBody {
    Tally* tally;

    void operator()(const SessionView&, int thread, Abstract::PixelSampler& stream,
                    const Vector2& position) const {
        const int x = int(std::floor(position.x)), y = int(std::floor(position.y));
        if (position.x > float(x) + 0.999f || position.y > float(y) + 0.999f) ++tally->misplaced;
        float u;
        stream.getSamples1D(7, 1, &u);
        ++tally->perPixel[std::size_t(y * IMAGE_SIZE + x)];
        ++tally->threadsSeen[thread];
        if (tally->record) {
            std::lock_guard<std::mutex> guard(tally->lock);
            tally->positions.push_back(position);
            tally->osThreads.insert(std::this_thread::get_id());
        }
        const std::int64_t n = ++tally->samples;
        if (n == tally->abortAfter) tally->context->abort = true;
        if (n == tally->throwAt) throw Exception::FileAccess("sample.bin");
    }
};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        set(PropertyId::IMAGE_WIDTH, IMAGE_SIZE);
        set(PropertyId::IMAGE_HEIGHT, IMAGE_SIZE);
        set(PropertyId::RANDOM_SAMPLER, 7);  // per-pixel xorshift streams
        settings.set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
        context.settings = &settings;
        context.logger = &logger;
        fresh();
    }

    /// A new session, tally and log (the settings stay), the global generator reseeded.
    void fresh() {
        seedGlobalRandom(1234);
        context.abort = false;
        logger.lines.clear();
        tally = std::make_unique<Tally>();
        tally->context = &context;
        body = TallyBody{tally.get()};
        session = std::make_unique<RenderSession>(&context);
        session->pixelSampler = ComponentsFactory::createRandomSampler(*session);
    }

    void set(int id, int value) { settings.set(id, PropertyValue::ofInt(value)); }

    /// Threads that took at least one sample.
    std::vector<int> threadsUsed() const {
        std::vector<int> used;
        for (int t = 0; t < 64; ++t) {
            if (tally->threadsSeen[t].load() > 0) used.push_back(t);
        }
        return used;
    }

    /// Every pixel of `region` has `expected` samples, every other pixel none.
    void expectCounts(const Bucket& region, int expected) const {
        for (int y = 0; y < IMAGE_SIZE; ++y) {
            for (int x = 0; x < IMAGE_SIZE; ++x) {
                ASSERT_EQ(tally->count(x, y), region.contains(Pixel(x, y)) ? expected : 0)
                    << x << ", " << y;
            }
        }
    }

    SettingsStore settings;
    RecordingLogger logger;
    Context context;
    std::unique_ptr<RenderSession> session;
    std::unique_ptr<Tally> tally;
    TallyBody body{nullptr};
};
