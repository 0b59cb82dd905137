#include "components/ProgressiveRenderer.h"

#include <algorithm>

#include "core/Stats.h"
#include "tests/components/RendererTestSupport.h"

namespace {

using ProgressiveRendererTest = RendererTest;
using Progressive = ProgressiveRenderer<TallyBody>;

TEST_F(ProgressiveRendererTest, TwoPassesOfATenByTenRegionAreTwoHundredSamples) {
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
    WorkerPool pool(3);
    Progressive renderer(session.get(), body, &pool);
    const Bucket region(3, 4, 13, 14);
    renderer.render(region);

    EXPECT_EQ(tally->samples.load(), 200);
    expectCounts(region, 2);
    EXPECT_EQ(renderer.completedPasses(), 2u);
    EXPECT_EQ(globalStats.sum(STAT_PASSES), 2u);
    EXPECT_EQ(globalStats.sum(STAT_PIXELS), 100u);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].text, "Rendering initial pass");
    EXPECT_EQ(logger.lines[0].kind, LOG_PROGRESS);
}

TEST_F(ProgressiveRendererTest, SamplesGoToTheWantedThreads) {
    struct Case {
        int numThreads;
        Bucket region;
        int passes;
        std::vector<int> allowed;  // thread indices that may take samples
    };
    const Case cases[] = {
        {1, Bucket(0, 0, 40, 40), 5, {0}},
        {2, Bucket(0, 0, 40, 40), 5, {0, 1}},
        {128, Bucket(0, 0, 40, 40), 5, {0, 1, 2}},  // more than the pool has: all of it
        {0, Bucket(10, 0, 37, 37), 1, {0}},          // 999 samples: one chunk, on the caller
    };
    WorkerPool pool(3);
    for (const Case& c : cases) {
        fresh();
        tally->record = true;
        set(PropertyId::NUM_THREADS, c.numThreads);
        set(PropertyId::PROGRESSIVE_MAX_PASSES, c.passes);
        Progressive renderer(session.get(), body, &pool);
        renderer.render(c.region);

        expectCounts(c.region, c.passes);
        for (int t : threadsUsed()) {
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), t), c.allowed.end())
                << "numThreads " << c.numThreads << ": thread " << t;
        }
        if (c.region.area() * c.passes < Progressive::CHUNK) {
            EXPECT_EQ(tally->osThreads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_EQ(tally->osThreads.count(std::this_thread::get_id()), 0u);
        }
    }
}

// Far fewer pixels than two threads' chunks cover: both threads walk the same pixels at the same
// time, and a pixel's stream must still serve one sample at a time (ThreadSanitizer watches the
// plain per-pixel counts and the streams' state).
TEST_F(ProgressiveRendererTest, TinyRegionOnSeveralThreadsKeepsEveryPixelToOneThread) {
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 60);
    WorkerPool pool(3);
    for (const Bucket& region : {Bucket(0, 0, 10, 10), Bucket(5, 5, 6, 6)}) {
        fresh();
        Progressive renderer(session.get(), body, &pool);
        renderer.render(region);
        expectCounts(region, 60);
        EXPECT_EQ(renderer.completedPasses(), 60u);
        EXPECT_EQ(tally->misplaced.load(), 0);
    }
}

TEST_F(ProgressiveRendererTest, UnboundedRenderingStopsOnAbortAndTimeLimit) {
    WorkerPool pool(3);
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 0);

    // Abort: each thread finishes at most the sample it is taking.
    set(PropertyId::PROGRESSIVE_TIME_LIMIT, 0);
    tally->abortAfter = 3000;
    Progressive aborted(session.get(), body, &pool);
    aborted.render(Bucket(0, 0, 20, 20));
    EXPECT_GE(tally->samples.load(), 3000);
    EXPECT_LE(tally->samples.load(), 3000 + pool.size());

    fresh();
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    set(PropertyId::PROGRESSIVE_TIME_LIMIT, 30);
    Progressive timed(session.get(), body, &pool);
    timed.render(Bucket(0, 0, 20, 20));
    EXPECT_GT(tally->samples.load(), 0);
    EXPECT_TRUE(pool.timeUp());
}

TEST_F(ProgressiveRendererTest, PassesFollowOneShuffledOrderAndPlaceSamplesInsidePixels) {
    set(PropertyId::NUM_THREADS, 1);
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
    WorkerPool pool(2);
    const Bucket region(2, 3, 42, 33);  // 1200 pixels: more than one chunk, on worker 0
    for (bool doAa : {true, false}) {
        fresh();
        tally->record = true;
        settings.set(PropertyId::DO_AA, PropertyValue::ofBool(doAa));
        Progressive renderer(session.get(), body, &pool);
        renderer.render(region);

        const std::vector<Pixel>& order = renderer.pixelOrder();
        ASSERT_EQ(order.size(), std::size_t(region.area()));
        ASSERT_EQ(tally->positions.size(), 2 * order.size());
        int centred = 0;
        for (std::size_t i = 0; i < tally->positions.size(); ++i) {
            const Vector2& p = tally->positions[i];
            const Pixel& expected = order[i % order.size()];
            ASSERT_EQ(Pixel(int(std::floor(p.x)), int(std::floor(p.y))), expected) << i;
            centred += p.x - float(expected.x) == 0.5f && p.y - float(expected.y) == 0.5f;
        }
        if (doAa) {
            EXPECT_LT(centred, 10);
        } else {
            EXPECT_EQ(centred, int(tally->positions.size()));
        }
        expectCounts(region, 2);  // a permutation of the region

        // Whole blocks, each column by column, in a shuffled order of blocks; the same order
        // for the same seed.
        const int block = ImageRenderer::SHUFFLE_BLOCK;
        const int rows = (region.end.y - region.start.y + block - 1) / block;
        const auto blockOf = [&](const Pixel& p) {
            return (p.x - region.start.x) / block * rows + (p.y - region.start.y) / block;
        };
        std::vector<int> blocks{blockOf(order[0])};
        for (std::size_t i = 1; i < order.size(); ++i) {
            const Pixel& a = order[i - 1];
            const Pixel& b = order[i];
            if (blockOf(b) != blocks.back()) {
                blocks.push_back(blockOf(b));
            } else {
                ASSERT_TRUE(a.x < b.x || (a.x == b.x && a.y < b.y)) << i;
            }
        }
        std::vector<int> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());  // each block once
        EXPECT_EQ(sorted.size(), std::size_t(3 * 2));
        EXPECT_NE(blocks, sorted);
        fresh();
        Progressive again(session.get(), body, &pool);
        again.render(region);
        EXPECT_EQ(again.pixelOrder(), order);
    }
}

TEST_F(ProgressiveRendererTest, AFailedSampleFailsTheFrame) {
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    WorkerPool pool(3);
    tally->throwAt = 1500;
    Progressive renderer(session.get(), body, &pool);
    EXPECT_THROW(renderer.render(Bucket(0, 0, 30, 30)), Exception::FileAccess);
    std::vector<std::string> errors;
    for (const RecordingLogger::Line& line : logger.lines) {
        if (line.kind == LOG_ERROR) errors.push_back(line.text);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"Exception: Cannot open/read/write file 'sample.bin'"});
}

}  // namespace
