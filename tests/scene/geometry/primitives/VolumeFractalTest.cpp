#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>

#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "tests/support/TodoMessage.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

LimitedRay ray(Pos origin, Dir direction, float tMin = 0.f, float tMax = INF) {
    return spawnRay(origin, direction, tMin, tMax);
}

/// A power-8 Mandelbulb in the box [-1, 1]^3 scaled by 2 and moved to (10, 0, 0).
VolumeFractal::Params bulbParams() {
    VolumeFractal::Params p;
    p.transform = AffineTm(2, 0, 0, 10, 0, 2, 0, 0, 0, 0, 2, 0);
    p.raymarchingSteps = 128;
    p.maxIterations = 8;
    p.cdgEpsilon = 1e-3f;
    p.type = VolumeFractal::MANDELBULB;
    p.bulbPowFactor = 8.f;
    p.precisionSteps = 12;
    return p;
}

}  // namespace

TEST(VolumeFractalTest, SlotValuesAndBox) {
    const VolumeFractal fractal(bulbParams());
    SceneGeometryGroup group;
    EXPECT_EQ(fractal.getIntersectionCost(), 999.f);
    EXPECT_FALSE(fractal.isSurface());
    EXPECT_EQ(fractal.createTransformedCopy(group, SceneInstance()), nullptr);
    const BoundingBox<Pos> box = fractal.getBBox(group);
    EXPECT_EQ(box.min, Pos(8, -2, -2));
    EXPECT_EQ(box.max, Pos(12, 2, 2));
}

TEST(VolumeFractalTest, UnknownTypeIsUnsupported) {
    VolumeFractal::Params p = bulbParams();
    p.type = 2;
    EXPECT_EQ(todoMessage([&] { VolumeFractal f(p); }),
              "STOP@scene/geometry/primitives/VolumeFractal(26)");
}

TEST(VolumeFractalTest, RaysThroughTheMiddleHitAndRaysBesideTheBoxMiss) {
    SceneGeometryGroup group;
    VolumeFractal::Params boxParams = bulbParams();
    boxParams.type = VolumeFractal::MANDELBOX;
    boxParams.boxR = 0.5f;
    boxParams.boxS = 2.f;
    boxParams.boxF = 1.f;
    for (const VolumeFractal::Params& params : {bulbParams(), boxParams}) {
        SCOPED_TRACE(params.type);
        const VolumeFractal fractal(params);
        // The centre belongs to both solids (its orbit stays at 0), so a ray through it hits
        // inside the box, before the centre.
        HitGeometry hit;
        ASSERT_TRUE(fractal.intersect(0.f, ray(Pos(10, 0, 10), Dir(0, 0, -1)), group, hit));
        EXPECT_GT(hit.t(), 8.f);
        EXPECT_LE(hit.t(), 10.f);
        EXPECT_TRUE(fractal.isInside(hit.position, 0.f));
        EXPECT_EQ(hit.position, Pos(10, 0, 10 - hit.t()));

        // Beside the box, or stopped before reaching it.
        EXPECT_FALSE(fractal.intersect(0.f, ray(Pos(12.5f, 0, 10), Dir(0, 0, -1)), group, hit));
        EXPECT_FALSE(fractal.intersect(0.f, ray(Pos(10, 0, 10), Dir(0, 0, 1)), group, hit));
        EXPECT_FALSE(
            fractal.intersect(0.f, ray(Pos(10, 0, 10), Dir(0, 0, -1), 0.f, 8.f), group, hit));
    }
}

TEST(VolumeFractalTest, RefinedHitsLieOnTheBoundaryWithOutwardUnitNormals) {
    const VolumeFractal fractal(bulbParams());
    SceneGeometryGroup group;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    int hits = 0, facing = 0;
    for (int i = 0; i < 60; ++i) {
        const Pos origin = Pos(10, 0, 0) + normalize(Dir(u(rng), u(rng), u(rng))) * 6.f;
        const Pos target(10 + 0.4f * u(rng), 0.4f * u(rng), 0.4f * u(rng));
        const Dir d = normalize(target - origin);
        HitGeometry hit;
        if (!fractal.intersect(0.f, ray(origin, d), group, hit)) continue;
        ++hits;
        // Bisection leaves the hit within (march step) / 2^12 of an outside point on the ray.
        const float dt = 4.f * 1.7321f / 128.f;
        EXPECT_TRUE(fractal.isInside(hit.position, 0.f));
        const float t = hit.t();
        fractal.finalize(0.f, group, hit);
        EXPECT_EQ(hit.t(), t);
        EXPECT_FALSE(fractal.isInside(origin + d * (t - dt), 0.f) &&
                     fractal.isInside(origin + d * (t - dt / 4096.f * 2.f), 0.f) &&
                     fractal.isInside(origin + d * (t - dt / 2.f), 0.f))
            << "the hit is not the first crossing";
        EXPECT_NEAR(length(hit.shadingNormal), 1.f, 1e-5f);
        EXPECT_EQ(hit.shadingNormal, hit.geometricNormal);
        EXPECT_EQ(hit.mapIndex[0], 0xFFFFFFFFu);
        EXPECT_GE(hit.w0(), 0.f);
        EXPECT_LE(hit.w0(), 0.5f);
        EXPECT_GE(hit.w1(), 0.f);
        EXPECT_LE(hit.w1(), 2.f);
        facing += dot(hit.shadingNormal, d) < 0.f;
    }
    EXPECT_GT(hits, 50);
    // A rough fractal surface: most, not all, normals face the incoming ray.
    EXPECT_GT(facing, hits * 8 / 10);
}

TEST(VolumeFractalTest, DegenerateGradientIsUnsupported) {
    // A zero difference step gives no gradient at all.
    VolumeFractal::Params p = bulbParams();
    p.cdgEpsilon = 0.f;
    const VolumeFractal fractal(p);
    SceneGeometryGroup group;
    HitGeometry hit;
    ASSERT_TRUE(fractal.intersect(0.f, ray(Pos(10, 0, 10), Dir(0, 0, -1)), group, hit));
    EXPECT_EQ(todoMessage([&] { fractal.finalize(0.f, group, hit); }),
              "STOP@scene/geometry/primitives/VolumeFractal(95)");
}

TEST(VolumeFractalTest, ValueAdaptivityThickensTheSolid) {
    // A ray just grazing outside the bulb's top misses with the plain escape test but hits
    // once points closer than a few march steps count as inside.
    VolumeFractal::Params p = bulbParams();
    SceneGeometryGroup group;
    const VolumeFractal plain(p);
    p.valueAdaptivity = 4.f;
    const VolumeFractal thick(p);
    int plainHits = 0, thickHits = 0;
    // Rays beside the bulb's equator, out to the side of the box.
    for (int i = 0; i < 50; ++i) {
        const float y = 1.f + 0.02f * float(i);
        const LimitedRay r = ray(Pos(10, y, 10), Dir(0, 0, -1));
        HitGeometry a, b;
        const bool hitPlain = plain.intersect(0.f, r, group, a);
        const bool hitThick = thick.intersect(0.f, r, group, b);
        plainHits += hitPlain;
        thickHits += hitThick;
        if (hitPlain) {
            EXPECT_TRUE(hitThick && b.t() <= a.t()) << y;
        }
    }
    EXPECT_GT(thickHits, plainHits);
}

// Counts from a scene that only make a render endless are lowered to the caps; counts up to
// the caps are kept.
TEST(VolumeFractalTest, IterationCountsAreCapped) {
    struct Case {
        int steps, iterations;
        int wantSteps, wantIterations;
    };
    constexpr int MAX = std::numeric_limits<int>::max();
    const Case cases[] = {
        {MAX, MAX, VolumeFractal::MAX_RAYMARCHING_STEPS, VolumeFractal::MAX_ITERATIONS},
        {VolumeFractal::MAX_RAYMARCHING_STEPS + 1, VolumeFractal::MAX_ITERATIONS + 1,
         VolumeFractal::MAX_RAYMARCHING_STEPS, VolumeFractal::MAX_ITERATIONS},
        {VolumeFractal::MAX_RAYMARCHING_STEPS, VolumeFractal::MAX_ITERATIONS,
         VolumeFractal::MAX_RAYMARCHING_STEPS, VolumeFractal::MAX_ITERATIONS},
        {64, 8, 64, 8},
    };
    for (const Case& c : cases) {
        VolumeFractal::Params p = bulbParams();
        p.raymarchingSteps = c.steps;
        p.maxIterations = c.iterations;
        const VolumeFractal fractal(p);
        EXPECT_EQ(fractal.getParams().raymarchingSteps, c.wantSteps) << c.steps;
        EXPECT_EQ(fractal.getParams().maxIterations, c.wantIterations) << c.iterations;
    }
}

// A march over an absurd step count gives up with a miss once the watched abort flag is set,
// and marches again when it is cleared or no longer watched.
TEST(VolumeFractalTest, AbortedMarchReportsAMiss) {
    SceneGeometryGroup group;
    VolumeFractal::Params p = bulbParams();
    p.raymarchingSteps = std::numeric_limits<int>::max();
    p.maxIterations = std::numeric_limits<int>::max();
    VolumeFractal fractal(p);
    const LimitedRay throughCentre = ray(Pos(10, 0, 10), Dir(0, 0, -1));
    std::atomic<bool> abort{false};
    fractal.watchAbort(&abort);
    HitGeometry hit;
    EXPECT_TRUE(fractal.intersect(0.f, throughCentre, group, hit));

    abort = true;
    HitGeometry untouched;
    untouched.position = Pos(1, 2, 3);
    HitGeometry aborted = untouched;
    EXPECT_FALSE(fractal.intersect(0.f, throughCentre, group, aborted));
    EXPECT_EQ(aborted.position, untouched.position) << "a miss writes nothing";

    fractal.watchAbort(nullptr);
    EXPECT_TRUE(fractal.intersect(0.f, throughCentre, group, hit));
}
