#include "components/BucketRenderer.h"
#include "components/HilbertBucketOrder.h"
#include "core/ComponentsFactory.h"
#include "core/Stats.h"
#include "tests/components/RendererTestSupport.h"

namespace {

class BucketRendererTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // One sample per pixel and pass, so that counts are exact.
        set(PropertyId::AA_ADAPTIVE_SUBDIV, 1);
        set(PropertyId::AA_ADAPTIVE_STEPS, 1);
    }

    /// The factory's samplers over the current session.
    AaSamplerSource aaSamplers() const {
        RenderSession* current = session.get();
        return [current] { return ComponentsFactory::createAaSampler(*current); };
    }
};

using Buckets = BucketRenderer<TallyBody>;

TEST_F(BucketRendererTest, EveryBucketOncePerPass) {
    struct Case {
        Bucket region;
        int bucketSize;
        int passes;
        int gridX, gridY;
    };
    const Case cases[] = {
        {Bucket(0, 0, 80, 60), 4, 2, 20, 15},  // 640 x 480 in buckets of 32, scaled down by 8
        {Bucket(1, 2, 11, 9), 4, 3, 3, 2},     // partial buckets at the far edges
        {Bucket(5, 5, 6, 6), 32, 1, 1, 1},
    };
    WorkerPool pool(3);
    for (const Case& c : cases) {
        fresh();
        set(PropertyId::IMAGE_BUCKET_SIZE, c.bucketSize);
        set(PropertyId::PROGRESSIVE_MAX_PASSES, c.passes);
        Buckets renderer(session.get(), aaSamplers(), body, &pool);
        renderer.render(c.region);

        EXPECT_EQ(renderer.bucketsX(), c.gridX);
        EXPECT_EQ(renderer.bucketsY(), c.gridY);
        expectCounts(c.region, c.passes);
        EXPECT_EQ(tally->misplaced.load(), 0);
        EXPECT_EQ(globalStats.sum(STAT_PIXELS), std::uint64_t(c.region.area()));
        // A pass is counted when the next one starts.
        std::vector<std::string> expected = {"Rendering initial pass"};
        for (int p = 1; p < c.passes; ++p) {
            expected.push_back("Rendering (" + std::to_string(p) + " pass)");
        }
        EXPECT_EQ(logger.texts(), expected);
        EXPECT_EQ(renderer.completedPasses(), std::uint64_t(c.passes - 1));
    }
}

TEST_F(BucketRendererTest, BucketsFollowTheHilbertOrder) {
    set(PropertyId::NUM_THREADS, 1);
    set(PropertyId::IMAGE_BUCKET_SIZE, 4);
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    tally->record = true;
    WorkerPool pool(2);
    Buckets renderer(session.get(), aaSamplers(), body, &pool);
    const Bucket region(8, 4, 88, 64);
    renderer.render(region);

    std::vector<Pixel> visited;
    for (const Vector2& p : tally->positions) {
        const Pixel cell((int(p.x) - region.start.x) / 4, (int(p.y) - region.start.y) / 4);
        if (visited.empty() || !(visited.back() == cell)) visited.push_back(cell);
    }
    HilbertBucketOrder order;
    order.reset(20, 15);
    std::vector<Pixel> expected;
    for (; !order.isFinished(); order.advance()) expected.push_back(order.current());
    EXPECT_EQ(visited, expected);
}

// Fewer buckets than threads: the threads render the same bucket at once in successive passes,
// and each pixel's stream still serves one sample at a time.
TEST_F(BucketRendererTest, OneBucketOnSeveralThreadsKeepsEveryPixelToOneThread) {
    set(PropertyId::IMAGE_BUCKET_SIZE, 32);
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 40);
    WorkerPool pool(3);
    Buckets renderer(session.get(), aaSamplers(), body, &pool);
    const Bucket region(0, 0, 6, 6);
    renderer.render(region);
    expectCounts(region, 40);
}

TEST_F(BucketRendererTest, WithoutAntiAliasingEverySampleIsAtThePixelCentre) {
    set(PropertyId::AA_ADAPTIVE_SUBDIV, 2);  // four samples per pixel
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    WorkerPool pool(2);
    for (bool doAa : {false, true}) {
        fresh();
        tally->record = true;
        settings.set(PropertyId::DO_AA, PropertyValue::ofBool(doAa));
        Buckets renderer(session.get(), aaSamplers(), body, &pool);
        const Bucket region(0, 0, 9, 9);
        renderer.render(region);
        expectCounts(region, 4);
        int centred = 0;
        for (const Vector2& p : tally->positions) {
            centred += p.x - std::floor(p.x) == 0.5f && p.y - std::floor(p.y) == 0.5f;
        }
        EXPECT_EQ(centred == int(tally->positions.size()), !doAa);
    }
}

TEST_F(BucketRendererTest, AbortEmptyRegionAndBadBucketSize) {
    WorkerPool pool(3);
    set(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    set(PropertyId::IMAGE_BUCKET_SIZE, 8);
    tally->abortAfter = 500;
    Buckets aborted(session.get(), aaSamplers(), body, &pool);
    aborted.render(Bucket(0, 0, 20, 20));
    EXPECT_GE(tally->samples.load(), 500);
    EXPECT_LE(tally->samples.load(), 500 + pool.size());

    fresh();
    Buckets empty(session.get(), aaSamplers(), body, &pool);
    empty.render(Bucket(4, 4, 4, 10));
    EXPECT_EQ(tally->samples.load(), 0);

    set(PropertyId::IMAGE_BUCKET_SIZE, 0);
    Buckets bad(session.get(), aaSamplers(), body, &pool);
    EXPECT_THROW(bad.render(Bucket(0, 0, 4, 4)), Exception::IllegalSettings);
}

}  // namespace
