#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/particles/PpmRenderer.h"
#include "tests/support/ConvergenceFixture.h"

namespace {

class PpmRendererTest : public ConvergenceFixture {
protected:
    void SetUp() override {
        ConvergenceFixture::SetUp();
        setInt(PropertyId::PPM_PHOTONS_PER_ITER, 2000);
    }

    static std::unique_ptr<Abstract::Renderer> ppm(SessionView* s) {
        return std::make_unique<PpmRenderer>(s);
    }

    // A closed box (4 x 4 x 4, the camera inside at its front) with red and blue side walls, a
    // white box on the floor and a square light under the ceiling.
    void addCornellBox() {
        const std::uint32_t white = addDiffuse(XYZ(0.7f)), red = addDiffuse(XYZ(0.6f, 0.3f, 0.3f)),
                            blue = addDiffuse(XYZ(0.3f, 0.3f, 0.6f));
        // Counter-clockwise seen from inside.
        addQuad(Pos(-2, -2, -6), Pos(-2, -2, 1), Pos(2, -2, 1), Pos(2, -2, -6), white);  // floor
        addQuad(Pos(-2, 2, -6), Pos(2, 2, -6), Pos(2, 2, 1), Pos(-2, 2, 1), white);      // ceiling
        addQuad(Pos(-2, -2, -6), Pos(2, -2, -6), Pos(2, 2, -6), Pos(-2, 2, -6), white);  // back
        addQuad(Pos(-2, -2, 1), Pos(-2, 2, 1), Pos(2, 2, 1), Pos(2, -2, 1), white);      // front
        addQuad(Pos(-2, -2, -6), Pos(-2, 2, -6), Pos(-2, 2, 1), Pos(-2, -2, 1), red);
        addQuad(Pos(2, -2, -6), Pos(2, -2, 1), Pos(2, 2, 1), Pos(2, 2, -6), blue);
        addBox(Pos(-1.f, -2.f, -5.f), Pos(0.f, -0.8f, -4.f), white);
        addQuad(Pos(-0.7f, 1.98f, -4.7f), Pos(0.7f, 1.98f, -4.7f), Pos(0.7f, 1.98f, -3.3f),
                Pos(-0.7f, 1.98f, -3.3f), addEmitter(XYZ(6.f)));
    }
};

}  // namespace

// A pass is an iteration: each reports its photon pass and its camera pass, the pass limit
// stops them, and the radius of iteration k + 1 is that of k times sqrt((k + alpha) / (k + 1)).
TEST_F(PpmRendererTest, StopsAtThePassLimitAndShrinksTheRadiusBySchedule) {
    addCornellBox();
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 4);
    setFloat(PropertyId::PPM_INITIAL_RADIUS, 1.5f);
    setFloat(PropertyId::PPM_ALPHA, 0.6f);
    begin();
    PpmRenderer renderer(&session());
    renderer.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_EQ(renderer.completedPasses(), 4u);
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(logger.logged("Computing photon map (iteration " + n + ")")) << i;
        EXPECT_TRUE(logger.logged("Path tracing (iteration " + n + ")")) << i;
    }
    EXPECT_FALSE(logger.logged("Computing photon map (iteration 5)"));
    const PhotonMapGiSolver& solver = *renderer.solver();
    EXPECT_TRUE(solver.isProgressive());
    EXPECT_EQ(solver.passes(), 4);
    float r = 1.5f;
    for (int k = 1; k <= 3; ++k) r *= std::sqrt((float(k) + 0.6f) / (float(k) + 1.f));
    EXPECT_EQ(solver.radius(), r);
    EXPECT_EQ(solver.map().paths(), 2000);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

// Without a pass limit the iterations go on until the host aborts, or until the time limit.
TEST_F(PpmRendererTest, UnboundedRenderingStopsOnAbortAndTimeLimit) {
    addCornellBox();
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    begin();
    {
        PpmRenderer renderer(&session());
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            context.abort = true;
        });
        renderer.render(Bucket(0, 0, SIZE, SIZE));
        stopper.join();
        EXPECT_GT(renderer.completedPasses(), 0u);
        context.abort = false;
    }
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 200);
    PpmRenderer timed(&session());
    timed.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_GT(timed.completedPasses(), 0u);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

// Progressive photon mapping converges to the path tracer's image of a closed Cornell box:
// the mean of the images within 1%, every 2 x 2 block within its statistics. The bias is the
// density estimate's, losing the photons its disc would find beyond the edges of the walls, and
// at 8 x 8 pixels a footprint is an eighth of the room: the image is 1.2% dark at an initial
// radius of a quarter footprint, 0.8% at 0.08 and 0.5% at 0.03 (more iterations shrink it too).
TEST_F(PpmRendererTest, ConvergesToThePathTracedCornellBox) {
    addCornellBox();
    // The scheduled radius, not the nearest photons, bounds the search: 0.08 of a pixel's
    // footprint, a hundredth of the room's width at 8 x 8 pixels.
    setInt(PropertyId::PPM_PHOTONS_PER_ITER, 20000);
    setInt(PropertyId::GI_PHOTONS_LOOKUP_COUNT, 1000);
    setFloat(PropertyId::PPM_INITIAL_RADIUS, 0.08f);
    const Images traced = renderImages(ppm, 8, 60, 100);
    const Images reference = renderImages(pathTracer, 8, 200, 200);
    expectSameImage(traced, reference, 0.01);
}
