// Whole frames of a path-traced scene through renderFrame, on the library's render threads:
// what the thread count and the host's abort flag may and may not change.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Stats.h"
#include "misc/multithreading/WorkerPool.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "tests/support/RenderFixture.h"

namespace {

constexpr int FRAME = 32;

class RivavoDizoFrameTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::IMAGE_WIDTH, FRAME);
        setInt(PropertyId::IMAGE_HEIGHT, FRAME);
        setInt(PropertyId::IMAGE_REGION_END_X, FRAME);
        setInt(PropertyId::IMAGE_REGION_END_Y, FRAME);
        setInt(PropertyId::PATHTRACING_SAMPLES, 2);
        settings.set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
        // A floor, a box and a quad light facing the floor beside the view.
        addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f),
                Pos(-4.f, 4.f, -4.f), addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
        addBox(Pos(-0.3f, -0.8f, -4.f), Pos(0.7f, 0.2f, -3.2f), addDiffuse(XYZ(0.7f)));
        addQuad(Pos(-2.5f, -0.5f, -2.6f), Pos(-2.5f, 0.5f, -2.6f), Pos(-1.5f, 0.5f, -2.6f),
                Pos(-1.5f, -0.5f, -2.6f), addEmitter(XYZ(8.f)));
    }

    struct Image {
        std::vector<Rgb> beauty;
        std::vector<float> alpha;
    };

    /// One frame on `threads` render threads in a session of its own.
    Image renderFrame(int threads) {
        setInt(PropertyId::NUM_THREADS, threads);
        begin();
        engine.renderFrame(NEW_CAMERA);
        Image image;
        for (int y = 0; y < FRAME; ++y) {
            for (int x = 0; x < FRAME; ++x) {
                image.beauty.push_back(frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y));
                image.alpha.push_back(frameBuffer.linearValue(FrameBuffer::ALPHA, x, y).r);
            }
        }
        endRender();
        return image;
    }

    static bool bitIdentical(const Image& a, const Image& b) {
        for (std::size_t i = 0; i < a.beauty.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                const float u = a.beauty[i][c], v = b.beauty[i][c];
                if (std::memcmp(&u, &v, sizeof u) != 0) return false;
            }
        }
        return a.alpha.size() == b.alpha.size() &&
               std::memcmp(a.alpha.data(), b.alpha.data(), a.alpha.size() * sizeof(float)) == 0;
    }

    static bool twoThreadsAvailable() { return WorkerPool::instance->size() >= 2; }
};

// Every random number of a sample comes from its pixel's own stream, and a pixel is sampled by
// one thread at a time in stream order: which thread takes which sample cannot change the
// values. Without an image filter each pixel sums only its own samples, in the same order, so
// the image is the same to the bit on any number of threads. Through a filter the samples of
// neighbouring pixels are summed in an order the threads decide: equal up to float rounding.
TEST_F(RivavoDizoFrameTest, ProgressiveFramesDependOnTheSeedNotOnTheThreads) {
    setInt(PropertyId::RENDERER, 2);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 6);  // 6144 samples: chunks for both threads
    struct Case {
        int filter;
        bool identicalOnTwoThreads;
    } cases[] = {{0, true}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "imageFilter " << c.filter);
        setInt(PropertyId::IMAGE_FILTER, c.filter);
        const Image first = renderFrame(1);
        const Image again = renderFrame(1);
        EXPECT_TRUE(bitIdentical(first, again));
        if (!twoThreadsAvailable()) continue;
        const Image two = renderFrame(2);
        if (c.identicalOnTwoThreads) {
            EXPECT_TRUE(bitIdentical(first, two));
        } else {
            for (std::size_t i = 0; i < first.beauty.size(); ++i) {
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_NEAR(two.beauty[i][ch], first.beauty[i][ch],
                                1e-5f * std::fabs(first.beauty[i][ch]) + 1e-7f)
                        << "pixel " << i << " channel " << ch;
                }
            }
        }
        // A different seed gives a different image: the comparison above can fail.
        setInt(PropertyId::RANDOM_SEED, 4321);
        EXPECT_FALSE(bitIdentical(first, renderFrame(1)));
        setInt(PropertyId::RANDOM_SEED, 1234);
    }
}

// Rounded corners probe the neighbourhood with random rays; those numbers come from the pixel's
// stream like every other decision, so the image is still fixed by the seed: the same twice on
// one thread, and the same on two.
TEST_F(RivavoDizoFrameTest, RoundedCornersKeepTheImageFixedByTheSeed) {
    setInt(PropertyId::RENDERER, 2);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
    NativeMtlData rounded;
    rounded.diffuse.setValue(XYZ(0.5f));
    rounded.roundedCorners = 0.2f;
    rounded.roundedCornersSamples = 4;
    addBox(Pos(-1.5f, 0.5f, -4.f), Pos(-0.5f, 1.5f, -3.f), addMaterial(rounded));
    const Image first = renderFrame(1);
    EXPECT_TRUE(bitIdentical(first, renderFrame(1)));
    if (twoThreadsAvailable()) {
        EXPECT_TRUE(bitIdentical(first, renderFrame(2)));
    }
}

// The bucket driver places samples inside a pixel with its anti-aliasing sampler's jitter, one
// generator per render thread, so its images depend on which thread renders which bucket; on
// one thread they are reproducible, and at pixel centres (no anti-aliasing) they do not depend
// on the threads either.
TEST_F(RivavoDizoFrameTest, BucketFramesAreReproducible) {
    setInt(PropertyId::RENDERER, 0);
    setInt(PropertyId::IMAGE_BUCKET_SIZE, 8);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    const Image first = renderFrame(1);
    EXPECT_TRUE(bitIdentical(first, renderFrame(1)));

    settings.set(PropertyId::DO_AA, PropertyValue::ofBool(false));
    const Image centred = renderFrame(1);
    EXPECT_TRUE(bitIdentical(centred, renderFrame(1)));
    if (twoThreadsAvailable()) {
        EXPECT_TRUE(bitIdentical(centred, renderFrame(2)));
    }
}

// One bucket for the whole region: the threads render it at the same time in successive passes,
// each one's adaptive sampler reading pixels that the other is accumulating into, and through a
// filter every sample lands in neighbouring pixels too. (ThreadSanitizer watches the frame
// buffer here.) The floor fills the view, so every pixel ends up opaque.
TEST_F(RivavoDizoFrameTest, ThreadsSharingABucketReadAndWriteTheSamePixels) {
    setInt(PropertyId::RENDERER, 0);
    setInt(PropertyId::IMAGE_BUCKET_SIZE, FRAME);
    setInt(PropertyId::IMAGE_FILTER, 4);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 6);
    const Image image = renderFrame(2);
    for (std::size_t i = 0; i < image.alpha.size(); ++i) {
        ASSERT_NEAR(image.alpha[i], 1.f, 1e-5f) << "pixel " << i;
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(image.beauty[i][c])) << "pixel " << i;
    }
}

// A logger that tells another thread when the render threads have started.
class StartSignal : public RecordingLogger {
public:
    void log(const std::string& message, int kind) override {
        RecordingLogger::log(message, kind);
        if (message == "Rendering initial pass") {
            std::lock_guard<std::mutex> guard(lock);
            started = true;
            changed.notify_all();
        }
    }
    bool waitForStart() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return started; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
};

// An unbounded frame (no pass or time limit) stops soon after the host sets the abort flag:
// every render thread checks it between samples, so the frame ends within about one camera
// sample per thread. The bound is loose for loaded machines; the measured latency is recorded.
TEST_F(RivavoDizoFrameTest, AbortStopsAnUnboundedFrame) {
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    // A backstop, so that a frame that ignores the flag fails instead of running forever.
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 30000);
    for (int renderer : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "renderer " << renderer);
        setInt(PropertyId::RENDERER, renderer);
        StartSignal signal;
        context.logger = &signal;
        context.abort = false;
        begin();
        using Clock = std::chrono::steady_clock;
        Clock::time_point aborted;
        std::thread host([&] {
            if (!signal.waitForStart()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            aborted = Clock::now();
            context.abort = true;
        });
        const std::uint64_t before = globalStats.sum(STAT_SAMPLES);
        engine.renderFrame(NEW_CAMERA);
        const Clock::time_point returned = Clock::now();
        host.join();
        ASSERT_TRUE(context.aborted()) << "the frame ended before the host aborted it";
        const double latencyMs =
            std::chrono::duration<double, std::milli>(returned - aborted).count();
        RecordProperty(renderer == 2 ? "progressiveAbortLatencyMs" : "bucketAbortLatencyMs",
                       std::to_string(latencyMs));
        EXPECT_LT(latencyMs, 1000.0);
        EXPECT_GT(globalStats.sum(STAT_SAMPLES), before);
        endRender();
        context.logger = &logger;
    }
}

// The abort flag reaches a ray march whose counts would keep one sample busy for minutes: once
// the host aborts, the session's rays pass through the fractal and an unbounded frame
// over it ends; after the session the fractal no longer watches the context's flag.
TEST_F(RivavoDizoFrameTest, AbortReachesARayMarch) {
    VolumeFractal::Params p;
    p.transform = AffineTm(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, -2.5f);
    p.raymarchingSteps = std::numeric_limits<int>::max();
    p.maxIterations = std::numeric_limits<int>::max();
    auto* fractal = new VolumeFractal(p);
    fractal->materialIndex = addDiffuse(XYZ(0.5f));
    group->primitives.push(fractal);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    // A backstop, so that a frame that ignores the flag fails instead of running forever.
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 60000);
    StartSignal signal;
    context.logger = &signal;
    begin();
    const LimitedRay ray = cameraRay(FRAME / 2, FRAME / 2);
    RayHit hit;
    ASSERT_TRUE(session().intersect(0.5f, ray, hit));
    EXPECT_EQ(hit.primitive, fractal);

    std::thread host([&] {
        signal.waitForStart();
        context.abort = true;
    });
    engine.renderFrame(NEW_CAMERA);
    host.join();
    EXPECT_TRUE(context.aborted());
    // The march gives up: the ray goes on to the floor behind the fractal.
    ASSERT_TRUE(session().intersect(0.5f, ray, hit));
    EXPECT_NE(hit.primitive, fractal);
    endRender();
    HitGeometry direct;
    EXPECT_TRUE(fractal->intersect(0.5f, ray, *group, direct)) << "still watching the flag";
    context.logger = &logger;
    context.abort = false;
}

// Samples whose value overflows (an emitter far beyond a float's range seen directly) are
// refused by the frame buffer: the picture stays finite and the frame reports their number
// once. A frame without such samples reports nothing.
TEST_F(RivavoDizoFrameTest, NonFiniteSamplesAreReportedOnce) {
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    const std::string report = " non-finite samples (NaN or infinite) were discarded";
    auto reports = [&] {
        std::vector<std::string> found;
        for (const std::string& text : logger.texts()) {
            if (text.find("non-finite") != std::string::npos) found.push_back(text);
        }
        return found;
    };
    renderFrame(1);
    EXPECT_TRUE(reports().empty());

    // Facing the camera, in front of the box.
    addQuad(Pos(-0.5f, -0.5f, -3.f), Pos(0.5f, -0.5f, -3.f), Pos(0.5f, 0.5f, -3.f),
            Pos(-0.5f, 0.5f, -3.f), addEmitter(XYZ(3e38f)));
    const Image image = renderFrame(1);
    for (const Rgb& v : image.beauty) ASSERT_TRUE(v.isFinite()) << v.r << " " << v.g << " " << v.b;
    const std::vector<std::string> found = reports();
    ASSERT_EQ(found.size(), 1u);
    const std::size_t end = found[0].find(report);
    ASSERT_NE(end, std::string::npos) << found[0];
    EXPECT_EQ(end + report.size(), found[0].size()) << found[0];
    EXPECT_GT(std::stoull(found[0].substr(0, end)), 0u) << found[0];
}

}  // namespace
