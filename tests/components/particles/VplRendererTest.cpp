#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "components/gi/vpl/VplGiSolver.h"
#include "components/particles/VplRenderer.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "tests/support/ConvergenceFixture.h"

namespace {

class VplRendererTest : public ConvergenceFixture {
protected:
    static std::unique_ptr<Abstract::Renderer> vplRenderer(SessionView* s) {
        return std::make_unique<VplRenderer>(s);
    }

    // The VPL renderer with the VPL solver in both roles: `batch` light paths per iteration,
    // `used` VPLs per vertex, clamping `clamping`.
    void useVpls(int batch, int used, float clamping) {
        setInt(PropertyId::RENDERER, 5);
        setInt(PropertyId::GI_PRIMARY_SOLVER, 4);
        setInt(PropertyId::GI_SECONDARY_SOLVER, 4);
        setInt(PropertyId::GI_VPL_PROGRESSIVE_BATCH, batch);
        setInt(PropertyId::GI_VPL_USED_COUNT, used);
        setFloat(PropertyId::GI_VPL_CLAMPING, clamping);
    }

    void usePathTracing() {
        setInt(PropertyId::RENDERER, 2);
        setInt(PropertyId::GI_PRIMARY_SOLVER, 1);
        setInt(PropertyId::GI_SECONDARY_SOLVER, 1);
    }

    static double imageMean(const Images& images) {
        double mean = 0.0;
        for (const double v : images.mean) mean += v / double(images.mean.size());
        return mean;
    }
};

// Unclamped, the VPLs' light is an unbiased estimate of the indirect light: over iterations of
// new VPL sets the Cornell box converges to the path tracer's image, per 2 x 2 block within the
// statistics and over the image within 2%.
TEST_F(VplRendererTest, UnclampedCornellBoxConvergesToThePathTracedImage) {
    addCornellRoom();
    usePathTracing();
    const Images reference = renderImages(pathTracer, 16, 150, 200);
    useVpls(100, 100, 0.f);
    const Images vpl = renderImages(vplRenderer, 16, 150, 100);
    ASSERT_GT(imageMean(reference), 0.05);
    expectSameImage(vpl, reference, 0.02);
}

// The clamp's bias, measured against the unclamped renders of the same seeds (the same VPL sets
// and camera samples, so that only the clamp differs): no pixel gains light, and with the default
// gi.vpl.clamping (50) the Cornell box loses 0.5 to 2% of its light (1.0% measured), a tighter
// clamp more.
TEST_F(VplRendererTest, ClampOnlyDarkensTheCornellBox) {
    addCornellRoom();
    const auto render = [&](float clamping) {
        useVpls(100, 100, clamping);
        return renderImages(vplRenderer, 4, 60, 100);
    };
    const Images unclamped = render(0.f);
    double previous = 0.0;
    for (const float clamping : {50.f, 5.f, 1.f}) {
        const Images clamped = render(clamping);
        for (std::size_t i = 0; i < clamped.mean.size(); ++i) {
            EXPECT_LE(clamped.mean[i], unclamped.mean[i] * (1.0 + 1e-5)) << "pixel " << i;
        }
        const double darkening = 1.0 - imageMean(clamped) / imageMean(unclamped);
        RecordProperty("darkening" + std::to_string(int(clamping)), std::to_string(darkening));
        EXPECT_GT(darkening, previous) << clamping;
        previous = darkening;
        // Measured: 1.0% at 50, 4.0% at 5, 10% at 1.
        if (clamping == 50.f) {
            EXPECT_GT(darkening, 0.005);
            EXPECT_LT(darkening, 0.02);
        }
    }
}

// A pass is an iteration: each brings a new set of gi.vpl.progressiveBatch light paths and gives
// every pixel ppm.samplesPerIter camera samples, reported as "Connecting VPLs (iteration N)";
// the pass limit stops the render after that many.
TEST_F(VplRendererTest, StopsAtThePassLimitAndReportsItsIterations) {
    addCornellRoom();
    useVpls(20, 10, 50.f);
    setInt(PropertyId::PPM_SAMPLES_PER_ITER, 3);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 4);
    begin();
    VplRenderer renderer(&session());
    const std::uint64_t samplesBefore = globalCounters.sum(STAT_SAMPLES);
    renderer.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_EQ(renderer.completedPasses(), 4u);
    EXPECT_EQ(globalCounters.sum(STAT_SAMPLES) - samplesBefore, 4u * SIZE * SIZE * 3u);
    EXPECT_TRUE(logger.logged("Rendering initial pass"));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(logger.logged("Connecting VPLs (iteration " + std::to_string(i) + ")")) << i;
    }
    EXPECT_FALSE(logger.logged("Connecting VPLs (iteration 5)"));
    auto* solver = dynamic_cast<VplGiSolver*>(session().lighting->primarySolver());
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(solver->pathCount(), 20);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

// Without a pass limit the iterations go on until the host aborts, or until the time limit.
TEST_F(VplRendererTest, UnboundedRenderingStopsOnAbortAndTimeLimit) {
    addCornellRoom();
    useVpls(50, 50, 50.f);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    begin();
    {
        VplRenderer renderer(&session());
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            context.abort = true;
        });
        renderer.render(Bucket(0, 0, SIZE, SIZE));
        stopper.join();
        EXPECT_GT(renderer.completedPasses(), 0u);
        context.abort = false;
    }
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 100);
    VplRenderer timed(&session());
    timed.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_GT(timed.completedPasses(), 0u);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

// The renderer lights its samples through the VPL solver: with another primary solver it refuses
// to start, naming the setting, and leaves the image as it was.
TEST_F(VplRendererTest, AnotherPrimarySolverIsRefusedBeforeDrawing) {
    addCornellRoom();
    useVpls(20, 10, 50.f);
    setInt(PropertyId::GI_PRIMARY_SOLVER, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    begin();
    frameBuffer.accumulate(FrameBuffer::BEAUTY, Vector2(2.5f, 2.5f), Rgb(0.25f, 0.5f, 0.75f));
    const Rgb before = frameBuffer.linearValue(FrameBuffer::BEAUTY, 2, 2);
    VplRenderer renderer(&session());
    try {
        renderer.render(Bucket(0, 0, SIZE, SIZE));
        ADD_FAILURE() << "no exception";
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_NE(e.getMessage().find("gi.primarySolver 4"), std::string::npos) << e.getMessage();
    }
    const Rgb after = frameBuffer.linearValue(FrameBuffer::BEAUTY, 2, 2);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.b, before.b);
    EXPECT_EQ(renderer.completedPasses(), 0u);
}

}  // namespace
