#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "components/particles/VcmRenderer.h"
#include "tests/support/ConvergenceFixture.h"

namespace {

class VcmRendererTest : public ConvergenceFixture {
protected:
    // A VCM renderer in `mode`; the merging radius is small against a pixel's footprint, so
    // that the bias of merging stays far below the statistical bounds of the comparisons.
    static MakeRenderer vcm(int mode, bool doMis = true,
                            float radius = VcmRenderer::INITIAL_RADIUS) {
        return [mode, doMis, radius](SessionView* s) -> std::unique_ptr<Abstract::Renderer> {
            s->settings->set(PropertyId::VCM_MODE, PropertyValue::ofInt(mode));
            s->settings->set(PropertyId::BIDIR_DO_MIS, PropertyValue::ofBool(doMis));
            auto renderer = std::make_unique<VcmRenderer>(s);
            renderer->setInitialRadius(radius);
            return renderer;
        };
    }

    void addLitFloor() {
        addQuad(Pos(-10.f, -10.f, -2.f), Pos(10.f, -10.f, -2.f), Pos(10.f, 10.f, -2.f),
                Pos(-10.f, 10.f, -2.f), addDiffuse(XYZ(0.5f)));
        addPointLight(Pos(0.f, 0.f, -1.f), XYZ(1.f));
    }
};

struct ConvergenceCase {
    const char* name;
    int mode;
    bool doMis;
    int iterations;
    double relative;          ///< bound on the difference of the image means
    bool pointLight = false;  ///< a point light (a delta in position) for the area light
};

class VcmConvergenceTest : public VcmRendererTest,
                           public ::testing::WithParamInterface<ConvergenceCase> {};

// Every mode that combines strategies is an estimator of the path tracer's image (merging
// only in the limit of a vanishing radius): an area light over a diffuse floor and box, a
// glossy sphere and a glass sphere casting a caustic. Block z-scores and the image mean.
TEST_P(VcmConvergenceTest, ConvergesToThePathTracedImage) {
    const ConvergenceCase& c = GetParam();
    addCausticScene();
    const Images traced = renderImages(vcm(c.mode, c.doMis), 16, c.iterations, 100);
    const Images reference = renderImages(pathTracer, 16, 150, 200);
    double mean = 0.0;
    for (const double v : reference.mean) mean += v / (SIZE * SIZE);
    ASSERT_GT(mean, 0.05);
    expectSameImage(traced, reference, c.relative);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VcmConvergenceTest,
    ::testing::Values(
        ConvergenceCase{"Bidirectional", VcmRenderer::BIDIRECTIONAL, true, 120, 0.01},
        ConvergenceCase{"ConnectAndMerge", VcmRenderer::CONNECT_AND_MERGE, true, 120, 0.01},
        ConvergenceCase{"Full", VcmRenderer::FULL, true, 120, 0.01},
        ConvergenceCase{"BidirectionalWithoutMis", VcmRenderer::BIDIRECTIONAL, false, 150, 0.01},
        ConvergenceCase{"PathTracing", VcmRenderer::PATH_TRACING, true, 150, 0.01}),
    [](const ::testing::TestParamInfo<ConvergenceCase>& info) { return info.param.name; });

// Mode 0 is light tracing alone: unbiased like the light tracer, and so the path tracer's image.
TEST_F(VcmRendererTest, LightTracingModeGivesThePathTracedImage) {
    addCausticScene();
    const Images traced = renderImages(vcm(VcmRenderer::LIGHT_TRACING), 16, 300, 100);
    const Images reference = renderImages(pathTracer, 16, 150, 200);
    expectSameImage(traced, reference, 0.01);
}

// Under a point light the glass sphere's caustic is beyond the path tracer (no path can hit
// the light), but not beyond light tracing and merging: bidirectional path tracing and the full
// VCM, with their different strategies for it (and light samples of a delta light, and light
// paths whose first vertex no camera path can reach), agree on the whole image.
TEST_F(VcmRendererTest, PointLightCausticAgreesAcrossStrategies) {
    addCausticScene(true);
    const Images full = renderImages(vcm(VcmRenderer::FULL), 16, 120, 100);
    const Images bidirectional = renderImages(vcm(VcmRenderer::BIDIRECTIONAL), 16, 120, 200);
    expectSameImage(full, bidirectional, 0.01);
    // Light tracing alone shares neither the light samples nor the weights.
    const Images lightTracing = renderImages(vcm(VcmRenderer::LIGHT_TRACING), 16, 300, 400);
    expectSameImage(lightTracing, bidirectional, 0.01);
    // The caustic: pixels far brighter than the path tracer shows them.
    const Images reference = renderImages(pathTracer, 4, 100, 300);
    int caustic = 0;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        if (full.mean[std::size_t(i)] > 2.0 * reference.mean[std::size_t(i)] + 0.005) ++caustic;
    }
    EXPECT_GE(caustic, 1);
}

// A glass sphere above a diffuse floor, lit at a slant by a square area light outside the view:
// the light that crosses the sphere lands on the floor beside it, in pixels where the camera sees
// the floor alone. Light paths reach those pixels through two refractions and are connected to
// the camera from the floor; camera paths reach the light from the floor through the same two
// refractions; the bidirectional weights split such paths between the two. A region traces fewer
// light paths, which changes every weight but not their sum.
struct GlassCase {
    const char* name;
    float ior;
    bool reflects;  ///< Fresnel reflection besides the refraction
};

class VcmGlassTest : public VcmRendererTest, public ::testing::WithParamInterface<GlassCase> {
protected:
    /// The floor and the light, and the sphere unless `withSphere` is off.
    void addScene(bool withSphere) {
        addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f),
                Pos(-4.f, 4.f, -4.f), addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
        const float z = -1.2f;  // facing the floor, outside the view
        addQuad(Pos(-3.2f, -0.6f, z), Pos(-3.2f, 0.6f, z), Pos(-2.f, 0.6f, z), Pos(-2.f, -0.6f, z),
                addEmitter(XYZ(6.f)));
        if (!withSphere) return;
        NativeMtlData glass;
        if (GetParam().reflects) {
            glass.reflect.setValue(XYZ(1.f));
            glass.reflectFresnel.setValue(GetParam().ior - 1.f);
        }
        glass.refract.setValue(XYZ(GetParam().reflects ? 0.95f : 1.f));
        glass.refractIor.setValue(GetParam().ior - 1.f);
        addSphere(Pos(-1.3f, 0.f, -3.f), 0.4f, addMaterial(glass));
    }

    // The two pixels the light crossing the sphere reaches (most of them for index 1.5: the
    // caustic); the sphere shows left of them.
    const Bucket lit{2, 3, 3, 5};
};

// Light tracing alone, the bidirectional estimator over the whole image, over a region and with
// equal weights, and the path tracer agree where the light crossing the glass lands: their means
// over those pixels within four standard errors of their difference (5 to 10% of the brightness
// there). Glass of index 1 that absorbs nothing bends no ray and loses no light: there the path
// tracer shows the floor as if the sphere were not there.
TEST_P(VcmGlassTest, LightThroughGlassAgreesAcrossEstimators) {
    addScene(true);
    const Images traced = renderImages(pathTracer, 16, 800, 400);
    const Images light = renderImages(vcm(VcmRenderer::LIGHT_TRACING), 16, 800, 100);
    const Images bidirectional = renderImages(vcm(VcmRenderer::BIDIRECTIONAL), 16, 400, 200);
    const Images region =
        renderImages(vcm(VcmRenderer::BIDIRECTIONAL), 16, 1600, 300, Bucket(2, 2, 6, 6));
    const Images equal = renderImages(vcm(VcmRenderer::BIDIRECTIONAL, false), 16, 800, 600);
    {
        SCOPED_TRACE("light tracing");
        expectSameMeanIn(light, traced, lit);
    }
    {
        SCOPED_TRACE("bidirectional");
        expectSameMeanIn(bidirectional, traced, lit);
    }
    {
        SCOPED_TRACE("bidirectional, region");
        expectSameMeanIn(region, traced, lit);
    }
    {
        SCOPED_TRACE("bidirectional, equal weights");
        expectSameMeanIn(equal, traced, lit);
    }
    const bool invisible = GetParam().ior == 1.f && !GetParam().reflects;
    if (invisible) {
        endRender();
        clearScene();
        addScene(false);
        SCOPED_TRACE("no sphere");
        expectSameMeanIn(traced, renderImages(pathTracer, 16, 400, 500), lit);
    }
}

INSTANTIATE_TEST_SUITE_P(Glass, VcmGlassTest,
                         ::testing::Values(GlassCase{"IndexMatched", 1.f, false},
                                           GlassCase{"Caustic", 1.5f, true}),
                         [](const ::testing::TestParamInfo<GlassCase>& info) {
                             return info.param.name;
                         });

// Photon mapping alone is biased by its radius: on a floor lit smoothly by an area light the
// bias of a radius of 2% of the scene (shrinking by the schedule) stays within the statistics.
TEST_F(VcmRendererTest, PhotonMappingModeConvergesOnASmoothlyLitFloor) {
    addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f), Pos(-4.f, 4.f, -4.f),
            addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
    const float z = -2.f;
    addQuad(Pos(-3.f, -3.f, z), Pos(-3.f, 3.f, z), Pos(-1.f, 3.f, z), Pos(-1.f, -3.f, z),
            addEmitter(XYZ(3.f)));
    const Images traced = renderImages(vcm(VcmRenderer::PHOTON_MAPPING, true, 0.02f), 16, 200, 100);
    const Images reference = renderImages(pathTracer, 16, 100, 200);
    expectSameImage(traced, reference, 0.02);
}

// A pass is an iteration: the pass limit stops the render after that many, each reported with
// its two stages; the radius shrinks by sqrt((k + alpha) / (k + 1)) after iteration k.
TEST_F(VcmRendererTest, StopsAtThePassLimitAndReportsItsIterations) {
    addLitFloor();
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 4);
    begin();
    VcmRenderer renderer(&session());
    renderer.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_EQ(renderer.completedPasses(), 4u);
    const std::vector<std::string> texts = logger.texts();
    const auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("Rendering initial pass"));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(has("[Iteration " + std::to_string(i) + "] Tracing particles")) << i;
        EXPECT_TRUE(has("[Iteration " + std::to_string(i) + "] Connecting particles")) << i;
    }
    EXPECT_FALSE(has("[Iteration 5] Tracing particles"));
    const float r1 = VcmRenderer::INITIAL_RADIUS * session().sceneDiagonal;
    const float a = VcmRenderer::ALPHA;
    EXPECT_NEAR(renderer.radius(), r1 * std::sqrt((1 + a) / 2 * (2 + a) / 3 * (3 + a) / 4),
                1e-6f * r1);
    EXPECT_GT(frameBuffer.linearValue(FrameBuffer::BEAUTY, SIZE / 2, SIZE / 2).g, 0.f);
}

// Without a pass limit the iterations go on until the host aborts, or until the time limit.
TEST_F(VcmRendererTest, UnboundedRenderingStopsOnAbortAndTimeLimit) {
    addLitFloor();
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    begin();
    {
        VcmRenderer renderer(&session());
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
    VcmRenderer timed(&session());
    timed.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_GT(timed.completedPasses(), 0u);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

}  // namespace

// A region shows what the whole image shows there: the light paths of a region are fewer than
// the film's pixels, against which the camera's importance is normalised.
TEST_F(VcmRendererTest, ARegionShowsWhatTheWholeImageShowsThere) {
    addLitFloor();
    const Bucket region(2, 3, 6, 7);
    const Images whole = renderImages(pathTracer, 4, 100, 10);
    for (const int mode :
         {VcmRenderer::LIGHT_TRACING, VcmRenderer::BIDIRECTIONAL, VcmRenderer::FULL}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        expectSameMeanIn(renderImages(vcm(mode), 4, 100, 20, region), whole, region);
    }
}
