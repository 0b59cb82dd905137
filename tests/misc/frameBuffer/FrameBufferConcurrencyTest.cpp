// Concurrent accumulation into overlapping footprints. Run under ThreadSanitizer as well
// (-DRARAZO_SANITIZE=thread): an unguarded update is then reported even when no sample is lost.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/ComponentsFactory.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"

namespace {

constexpr int SIZE = 32;
constexpr int SAMPLES = 100000;

/// Sample i of the sequence both threads splat: a 7 x 7 grid of positions around output pixel
/// 16, where four 16-pixel lock tiles meet, so that the footprints overlap across tiles.
Vector2 position(int i) {
    return Vector2(14.25f + float(i % 7) * 0.5f, 14.25f + float((i / 7) % 7) * 0.5f);
}

class FrameBufferConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(SIZE));
        settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(SIZE));
        settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(SIZE));
        settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(SIZE));
    }

    /// Internal-resolution multiplier, image filter and its width of one case.
    void configure(int multiplier, int filter, float width) {
        settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(multiplier));
        settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(filter));
        settings.set(PropertyId::IMAGEFILTER_WIDTH, PropertyValue::ofFloat(width));
    }

    void init(FrameBuffer& fb) {
        const ChannelDescription pass{RenderChannel::MONO, "P", false, false, true};
        fb.initFb(&settings, Rarazo::Stack<ChannelDescription>{pass},
                  ComponentsFactory::createImageFilter(settings));
        fb.clear(Bucket(0, 0, SIZE, SIZE));
    }

    static void splatAll(FrameBuffer& fb, float value) {
        for (int i = 0; i < SAMPLES; ++i) {
            const Vector2 p = position(i);
            fb.accumulate(FrameBuffer::BEAUTY, p, Rgb(value));
            fb.accumulate(FrameBuffer::ALPHA, p, value);
            fb.accumulate(2, p, value);
        }
    }

    /// Runs the two splatting threads and the refresher, and checks the result: more than
    /// `minCovered` slots reached.
    void splatTogether(int minCovered);

    SettingsStore settings;
};

// Two threads splat the same positions (values 1 and 3) while a third rebuilds the display
// cache. No update may be lost: every weight is exactly twice the single-thread weight (box
// weights are 1, so the sums are exact integers), and every mean is 2. The cases take the
// splat paths of the common footprints (several sub-pixels at multiplier 2, 2 x 2 pixels
// inside one lock tile or across tiles at multiplier 1, single pixels without a filter).
TEST_F(FrameBufferConcurrencyTest, OverlappingSplatsFromTwoThreadsKeepExactMeans) {
    const struct {
        int multiplier, filter;
        float width;
        int covered;  ///< slots the samples reach, at least
    } cases[] = {{2, 1, 2.f, 100}, {1, 1, 1.5f, 60}, {1, 0, 1.5f, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiplier * 10 + c.filter);
        configure(c.multiplier, c.filter, c.width);
        splatTogether(c.covered);
    }
}

void FrameBufferConcurrencyTest::splatTogether(int minCovered) {
    FrameBuffer reference;
    init(reference);
    splatAll(reference, 1.f);

    FrameBuffer fb;
    init(fb);
    fb.setCachedChannel(FrameBuffer::BEAUTY);
    std::atomic<bool> done{false};
    std::atomic<int> ready{0};
    // The splatting threads start together so that their updates really interleave.
    auto splatter = [&](float value) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        splatAll(fb, value);
    };
    std::thread refresher([&] {
        while (!done.load()) fb.tryCacheAll();
    });
    std::thread a(splatter, 1.f);
    std::thread b(splatter, 3.f);
    a.join();
    b.join();
    done = true;
    refresher.join();

    int covered = 0;
    for (int c = 0; c < 3; ++c) {
        const RenderChannel& channel = fb.channels[c];
        const RenderChannel& single = reference.channels[c];
        for (std::size_t i = 0; i < channel.weights.count(); ++i) {
            ASSERT_EQ(channel.weights.data()[i], 2.f * single.weights.data()[i])
                << "channel " << c << " slot " << i;
            if (single.weights.data()[i] == 0.f) continue;
            ++covered;
            const float mean =
                channel.isRgb() ? channel.colorValues.data()[i].g : channel.monoValues.data()[i];
            // Lost updates show in the weights above. The running mean's rounding depends on the
            // order the two threads' values arrive in: all 1s and then all 3s, as a loaded
            // machine may schedule them, drifts by about a rounding error per update.
            ASSERT_NEAR(mean, 2.f, 1e-3f) << "channel " << c << " slot " << i;
        }
    }
    EXPECT_GT(covered, minCovered);
    // The display cache holds the final values wherever a sample landed last.
    fb.cacheAll();
    EXPECT_EQ(fb.displayCache(15, 15), fb.channelValue(FrameBuffer::BEAUTY, 15, 15));
    EXPECT_NEAR(fb.displayCache(15, 15).r, mapToDisplay(fb.colorMapping, Rgb(2.f)).r, 1e-4f);
}

}  // namespace
