#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "components/particles/LightTracerRenderer.h"
#include "scene/materials/NonShadedMtl.h"
#include "tests/support/ConvergenceFixture.h"

namespace {

class LightTracerTest : public ConvergenceFixture {
protected:
    static std::unique_ptr<Abstract::Renderer> lightTracer(SessionView* s) {
        return std::make_unique<LightTracerRenderer>(s);
    }
};

// A point light of intensity I at height h over a Lambertian plane of albedo rho: the plane's
// radiance is rho I cos(theta) / r^2. The light-traced image must match that closed form pixel
// for pixel (each pixel the mean over its area, integrated here on a 16 x 16 grid of camera
// rays): connections, the camera's importance and the path-count normalisation all show here.
TEST_F(LightTracerTest, PointLightOverADiffusePlaneMatchesTheClosedForm) {
    const float rho = 0.5f, intensity = 2.f;
    const Pos light(0.3f, 0.2f, -1.f);
    const float plane = -2.f;
    addQuad(Pos(-10.f, -10.f, plane), Pos(10.f, -10.f, plane), Pos(10.f, 10.f, plane),
            Pos(-10.f, 10.f, plane), addDiffuse(XYZ(rho)));
    addPointLight(light, XYZ(intensity));
    begin();
    std::vector<double> expected(SIZE * SIZE, 0.0);
    constexpr int GRID = 16;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            for (int j = 0; j < GRID; ++j) {
                for (int i = 0; i < GRID; ++i) {
                    const float time = 0.5f;
                    const Vector2 position(float(x) + (float(i) + 0.5f) / GRID,
                                           float(y) + (float(j) + 0.5f) / GRID);
                    const Vector2 lens(0.5f, 0.5f);
                    XYZ weight;
                    LimitedRay ray;
                    session().camera->generateRays(&time, &position, &lens, 1, &weight, &ray);
                    const float t = (plane - ray.origin.z) / ray.direction.z;
                    const Pos p = ray.origin + ray.direction * t;
                    const Dir toLight = light - p;
                    const float r2 = lengthSqr(toLight);
                    const float cosine = toLight.z / std::sqrt(r2);
                    const Rgb L = xyzToRgb(XYZ(rho * intensity * cosine / r2));
                    expected[std::size_t(y * SIZE + x)] +=
                        (double(L.r) + L.g + L.b) / 3.0 / (GRID * GRID);
                }
            }
        }
    }
    endRender();
    const Images traced = renderImages(lightTracer, 32, 100, 10);
    double sumTraced = 0.0, sumExpected = 0.0, error = 0.0;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        const std::size_t k = std::size_t(i);
        EXPECT_NEAR(traced.mean[k], expected[k], 4.5 * traced.error[k] + 1e-4 * expected[k])
            << "pixel " << i % SIZE << ", " << i / SIZE;
        sumTraced += traced.mean[k];
        sumExpected += expected[k];
        error += traced.error[k] * traced.error[k];
    }
    EXPECT_NEAR(sumTraced, sumExpected, 4.0 * std::sqrt(error));
    EXPECT_NEAR(sumTraced, sumExpected, 0.01 * sumExpected);
}

// The light tracer and the path tracer are unbiased estimators of one image: an area light over
// a diffuse floor, a diffuse box, a glossy sphere and a tinted glass sphere casting a caustic.
TEST_F(LightTracerTest, ConvergesToThePathTracedImage) {
    addCausticScene();
    const Images traced = renderImages(lightTracer, 16, 300, 100);
    const Images reference = renderImages(pathTracer, 16, 150, 200);
    double mean = 0.0;
    for (const double v : reference.mean) mean += v / (SIZE * SIZE);
    ASSERT_GT(mean, 0.05);  // the light does reach what the camera sees
    expectSameImage(traced, reference, 0.01);
}

// Light from a constant environment, which particles leave from a disk facing the scene: a box
// on a floor that fills half of the view. Where the camera sees past the floor the image shows
// the environment itself, with alpha 0, from the camera rays that go with the particles.
TEST_F(LightTracerTest, EnvironmentLightsTheSceneAndShowsBehindIt) {
    const XYZ sky(0.5f);
    scene.environment = ColorOrMap<XYZ>(sky);
    addQuad(Pos(-10.f, -10.f, -3.f), Pos(0.2f, -10.f, -3.f), Pos(0.2f, 10.f, -3.f),
            Pos(-10.f, 10.f, -3.f), addDiffuse(XYZ(0.6f)));
    addBox(Pos(-1.2f, -0.5f, -3.f), Pos(-0.4f, 0.3f, -2.4f), addDiffuse(XYZ(0.8f, 0.6f, 0.4f)));
    const Images traced = renderImages(lightTracer, 16, 1000, 300);
    const Images reference = renderImages(pathTracer, 16, 500, 400);
    // Particles from the environment's disk mostly miss this small scene: the estimate is
    // noisier than the area light's, and the standard errors bound it rather than 1%.
    expectSameImage(traced, reference, 0.02);

    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 50);
    begin();
    LightTracerRenderer renderer(&session());
    renderer.render(Bucket(0, 0, SIZE, SIZE));
    const Rgb background = xyzToRgb(sky);
    int open = 0, covered = 0;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float alpha = frameBuffer.linearValue(FrameBuffer::ALPHA, x, y).r;
            if (alpha == 0.f) {
                ++open;
                const Rgb v = frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c], background[c], 1e-5f);
            }
            if (alpha == 1.f) ++covered;
        }
    }
    EXPECT_GE(open, SIZE * SIZE / 4);
    EXPECT_GE(covered, SIZE * SIZE / 4);
}

// A surface that shows its own colour without taking light (a non-shaded backdrop) is seen
// through the camera rays that go with the particles, even in a scene without lights: colour
// and alpha as the path tracer shows them.
TEST_F(LightTracerTest, SelfShadingSurfacesShowWhatThePathTracerShows) {
    const XYZ colour(0.3f, 0.4f, 0.5f);
    scene.materials.push(new NonShadedMtl(0, ColorOrMap<XYZ>(colour), ColorOrMap<XYZ>(XYZ::WHITE),
                                          true, true, true, true, true, false));
    instance->materials.push(scene.materials[0]);
    // The backdrop covers the left part of the view; the rest is the environment.
    scene.environment = ColorOrMap<XYZ>(XYZ(0.1f));
    addQuad(Pos(-10.f, -10.f, -3.f), Pos(0.3f, -10.f, -3.f), Pos(0.3f, 10.f, -3.f),
            Pos(-10.f, 10.f, -3.f), 0);
    const Images traced = renderImages(lightTracer, 1, 400, 5);
    std::vector<float> alpha;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        alpha.push_back(frameBuffer.linearValue(FrameBuffer::ALPHA, i % SIZE, i / SIZE).r);
    }
    const Images reference = renderImages(pathTracer, 1, 400, 6);
    double backdrop = 0.0;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        const std::size_t k = std::size_t(i);
        // Pixels on the backdrop's edge mix the two by their coverage, sampled 400 times: within
        // a few standard errors of 0.3 sqrt(p (1 - p) / 400) <= 0.0075.
        EXPECT_NEAR(traced.mean[k], reference.mean[k], 0.03) << i;
        EXPECT_NEAR(alpha[k], frameBuffer.linearValue(FrameBuffer::ALPHA, i % SIZE, i / SIZE).r,
                    0.1f)
            << i;
        backdrop = std::max(backdrop, traced.mean[k]);
    }
    const Rgb shown = xyzToRgb(colour);
    EXPECT_NEAR(backdrop, (shown.r + shown.g + shown.b) / 3.0, 1e-5);
}

// A region smaller than the image: its pixels get light, the others stay black, and splats that
// fall outside it (or outside the image) are dropped without harm. The path count is exactly
// the passes times the region's pixels.
TEST_F(LightTracerTest, SplatsOutsideTheRegionAreDroppedAndPassesCountPaths) {
    addQuad(Pos(-10.f, -10.f, -2.f), Pos(10.f, -10.f, -2.f), Pos(10.f, 10.f, -2.f),
            Pos(-10.f, 10.f, -2.f), addDiffuse(XYZ(0.5f)));
    addPointLight(Pos(0.f, 0.f, -1.f), XYZ(1.f));
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 500);
    begin();
    LightTracerRenderer renderer(&session());
    const Bucket region(2, 3, 6, 7);
    renderer.render(region);
    EXPECT_EQ(renderer.particlesCounted(), 500 * region.area());
    EXPECT_EQ(renderer.completedPasses(), 500u);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float v = frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y).g;
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            if (inside) {
                EXPECT_GT(v, 0.f) << x << ", " << y;
            } else {
                EXPECT_EQ(v, 0.f) << x << ", " << y;
            }
        }
    }
    std::vector<float> before;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        before.push_back(frameBuffer.linearValue(FrameBuffer::BEAUTY, i % SIZE, i / SIZE).g);
    }
    for (const Vector2 p : {Vector2(-1.f, 4.f), Vector2(1.5f, 4.f), Vector2(6.f, 4.f),
                            Vector2(3.f, 100.f), Vector2(NAN, 4.f), Vector2(INFINITY, 4.f)}) {
        renderer.splat(p, XYZ(1000.f));
    }
    renderer.splat(Vector2(3.5f, 4.5f), XYZ(NAN));  // a broken value is dropped too
    renderer.publish();
    for (int i = 0; i < SIZE * SIZE; ++i) {
        EXPECT_EQ(frameBuffer.linearValue(FrameBuffer::BEAUTY, i % SIZE, i / SIZE).g,
                  before[std::size_t(i)]);
    }
}

// A region shows what the whole image shows there, though it traces fewer paths than the film
// has pixels.
TEST_F(LightTracerTest, ARegionShowsWhatTheWholeImageShowsThere) {
    addQuad(Pos(-10.f, -10.f, -2.f), Pos(10.f, -10.f, -2.f), Pos(10.f, 10.f, -2.f),
            Pos(-10.f, 10.f, -2.f), addDiffuse(XYZ(0.5f)));
    addPointLight(Pos(0.f, 0.f, -1.f), XYZ(1.f));
    const Bucket region(2, 3, 6, 7);
    expectSameMeanIn(renderImages(lightTracer, 4, 200, 20, region),
                     renderImages(pathTracer, 4, 100, 10), region);
}

// Without a pass limit the job runs until the host aborts, or until the time limit.
TEST_F(LightTracerTest, UnboundedTracingStopsOnAbortAndTimeLimit) {
    addQuad(Pos(-10.f, -10.f, -2.f), Pos(10.f, -10.f, -2.f), Pos(10.f, 10.f, -2.f),
            Pos(-10.f, 10.f, -2.f), addDiffuse(XYZ(0.5f)));
    addPointLight(Pos(0.f, 0.f, -1.f), XYZ(1.f));
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    begin();
    {
        LightTracerRenderer renderer(&session());
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            context.abort = true;
        });
        renderer.render(Bucket(0, 0, SIZE, SIZE));
        stopper.join();
        EXPECT_GT(renderer.particlesCounted(), 0);
        context.abort = false;
    }
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 100);
    LightTracerRenderer timed(&session());
    timed.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_GT(timed.particlesCounted(), 0);
    EXPECT_GT(brightest(FrameBuffer::BEAUTY, 1), 0.f);
}

}  // namespace
