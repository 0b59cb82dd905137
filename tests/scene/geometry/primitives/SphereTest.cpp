#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Sphere.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

LimitedRay ray(Pos origin, Dir direction, float tMin = 0.f, float tMax = INF) {
    return spawnRay(origin, direction, tMin, tMax);
}

void expectNear(const Dir& a, const Dir& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

AffineTm scaleTranslate(float s, float tx, float ty, float tz) {
    return AffineTm(s, 0, 0, tx, 0, s, 0, ty, 0, 0, s, tz);
}

}  // namespace

TEST(SphereTest, RayCases) {
    struct Case {
        const char* name;
        AffineTm tm;
        LimitedRay ray;
        bool hit;
        float t;
        Dir normal;  ///< expected unit normal after intersect
    };
    const Case cases[] = {
        // |o| - 1 with the normal pointing back at the ray origin.
        {"outside through centre", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, -1)), true, 4.f,
         Dir(0, 0, 1)},
        {"oblique outside through centre", AffineTm::IDENTITY,
         ray(Pos(3, 4, 0), Dir(-0.6f, -0.8f, 0)), true, 4.f, Dir(0.6f, 0.8f, 0)},
        // Unnormalised direction: t in units of the direction.
        {"long direction", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, -2)), true, 2.f,
         Dir(0, 0, 1)},
        // From inside: far side, normal negated (towards the ray origin).
        {"inside at centre", AffineTm::IDENTITY, ray(Pos(0, 0, 0), Dir(1, 0, 0)), true, 1.f,
         Dir(-1, 0, 0)},
        {"inside off centre", AffineTm::IDENTITY, ray(Pos(0.5f, 0, 0), Dir(-1, 0, 0)), true, 1.5f,
         Dir(1, 0, 0)},
        // Near root behind tMin: the far root, whose normal faces away from the ray origin.
        {"tMin past near root", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, -1), 4.5f), true,
         6.f, Dir(0, 0, -1)},
        {"tMax before near root", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, -1), 0.f, 4.f),
         false, 0, Dir()},
        {"tMin past far root", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, -1), 6.f), false, 0,
         Dir()},
        {"grazing", AffineTm::IDENTITY, ray(Pos(1, 0, 5), Dir(0, 0, -1)), false, 0, Dir()},
        {"miss", AffineTm::IDENTITY, ray(Pos(1.5f, 0, 5), Dir(0, 0, -1)), false, 0, Dir()},
        {"pointing away", AffineTm::IDENTITY, ray(Pos(0, 0, 5), Dir(0, 0, 1)), false, 0, Dir()},
        {"scaled and moved", scaleTranslate(2.f, 10, 0, 0), ray(Pos(10, 0, 5), Dir(0, 0, -1)), true,
         3.f, Dir(0, 0, 1)},
        // An ellipsoid (x stretched by 4): the normal at (4 cos 45, 0, sin 45) leans towards x
        // less than the position does, by the inverse transpose.
        {"ellipsoid", AffineTm(4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0),
         ray(Pos(4 * std::numbers::sqrt2_v<float> / 2, 0, 5), Dir(0, 0, -1)), true,
         5.f - std::numbers::sqrt2_v<float> / 2,
         Dir(0.25f / std::sqrt(1.0625f), 0, 1.f / std::sqrt(1.0625f))},
    };
    SceneGeometryGroup group;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sphere sphere(c.tm);
        HitGeometry hit;
        hit.setT(-7.f);
        ASSERT_EQ(sphere.intersect(0.f, c.ray, group, hit), c.hit);
        if (!c.hit) {
            EXPECT_EQ(hit.t(), -7.f);
            continue;
        }
        EXPECT_NEAR(hit.t(), c.t, 1e-5f);
        expectNear(hit.geometricNormal, c.normal, 1e-5f);
        const Pos expected = c.ray.origin + c.ray.direction * c.t;
        expectNear(Dir(hit.position), Dir(expected), 1e-5f);
    }
}

TEST(SphereTest, FinalizeWritesSphericalMappingCoordinates) {
    SceneGeometryGroup group;
    const Sphere sphere(AffineTm::IDENTITY);
    struct Case {
        Pos origin;
        float v, u;
    };
    // The hit normal is the direction back to the origin of these rays through the centre.
    const Case cases[] = {
        {Pos(0, 0, 5), 0.f, 0.5f},     // north pole, atan2(0, 0) = 0
        {Pos(5, 0, 0), 0.5f, 0.5f},    // equator at +x
        {Pos(0, 5, 0), 0.5f, 0.25f},   // equator at +y: (pi - pi/2) / 2pi
        {Pos(0, -5, 0), 0.5f, 0.75f},  // equator at -y
        {Pos(0, 0, -5), 1.f, 0.5f},    // south pole
    };
    for (const Case& c : cases) {
        HitGeometry hit;
        ASSERT_TRUE(sphere.intersect(0.f, ray(c.origin, -Dir(c.origin) / 5.f), group, hit));
        const float t = hit.t();
        sphere.finalize(0.f, group, hit);
        EXPECT_NEAR(hit.w0(), c.v, 1e-6f);
        EXPECT_NEAR(hit.w1(), c.u, 1e-6f);
        EXPECT_EQ(hit.t(), t);
        EXPECT_EQ(hit.mapIndex[0], 0xFFFFFFFFu);
        expectNear(hit.shadingNormal, Dir(c.origin) / 5.f, 1e-6f);
    }
}

TEST(SphereTest, SlotValues) {
    const Sphere sphere(AffineTm::IDENTITY);
    EXPECT_FLOAT_EQ(sphere.getIntersectionCost(), 0.3f);
    EXPECT_TRUE(sphere.isSurface());
}

TEST(SphereTest, AnimatedSphereBoxEnclosesEverySampleAndTimeOneStaysInside) {
    Rarazo::Stack<AffineTm, int> samples;
    samples.push(scaleTranslate(1.f, 0, 0, 0));
    samples.push(scaleTranslate(2.f, 5, 1, 0));
    samples.push(scaleTranslate(0.5f, -3, 0, 8));
    const Sphere sphere(samples);
    SceneGeometryGroup group;
    const BoundingBox<Pos> box = sphere.getBBox(group);
    EXPECT_EQ(box.min, Pos(-3.5f, -1.f, -2.f));
    EXPECT_EQ(box.max, Pos(7.f, 3.f, 8.5f));

    // Every point of the swept sphere (sampled on a grid of times and directions) is inside.
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss;
    for (int i = 0; i <= 64; ++i) {
        const AffineTm tm = sphere.transformAt(float(i) / 64.f);
        for (int k = 0; k < 16; ++k) {
            const Dir d = normalize(Dir(gauss(rng), gauss(rng), gauss(rng)));
            EXPECT_TRUE(box.contains(tm * Pos(d))) << i;
        }
    }

    // At time 1 the last sample is used: a ray at its centre hits at distance 0.5 in front.
    HitGeometry hit;
    ASSERT_TRUE(sphere.intersect(1.f, ray(Pos(-3, 0, 0), Dir(0, 0, 1)), group, hit));
    EXPECT_NEAR(hit.t(), 7.5f, 1e-5f);
    // Half way between samples 0 and 1: a sphere of radius 1.5 at (2.5, 0.5, 0).
    ASSERT_TRUE(sphere.intersect(0.25f, ray(Pos(2.5f, 0.5f, 10), Dir(0, 0, -1)), group, hit));
    EXPECT_NEAR(hit.t(), 8.5f, 1e-5f);
}

TEST(SphereTest, TransformedCopyComposesTheInstanceTransform) {
    SceneGeometryGroup group;
    const AffineTm own = scaleTranslate(0.5f, 1, 2, 3);
    const AffineTm place(0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0);

    // Static instance, static sphere: one composed transform.
    {
        Sphere sphere(own);
        sphere.materialIndex = 4;
        SceneInstance instance;
        instance.tm = place;
        std::unique_ptr<Abstract::TransformedPrimitive> copy(
            sphere.createTransformedCopy(group, instance));
        auto* placed = dynamic_cast<Sphere*>(copy.get());
        ASSERT_NE(placed, nullptr);
        EXPECT_FALSE(placed->isAnimated());
        EXPECT_EQ(placed->tm, place * own);
        EXPECT_EQ(placed->materialIndex, 4u);
        // The copy's hits equal the original's hits in the instance's space, carried over.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        int hits = 0;
        for (int i = 0; i < 200; ++i) {
            LimitedRay local = ray(Pos(u(rng) * 2, u(rng) * 2 + 2, 6), Dir(u(rng), u(rng), -2));
            LimitedRay world = local;
            world.origin = place * local.origin;
            world.direction = place * local.direction;
            HitGeometry a, b;
            const bool hitLocal = sphere.intersect(0.f, local, group, a);
            ASSERT_EQ(placed->intersect(0.f, world, group, b), hitLocal);
            if (!hitLocal) continue;
            ++hits;
            EXPECT_NEAR(a.t(), b.t(), 1e-4f);
            expectNear(b.geometricNormal, place * a.geometricNormal, 1e-4f);
        }
        EXPECT_GT(hits, 10);
    }
    // Motion-blurred instance over a static sphere: one composed sample per instance sample.
    {
        const Sphere sphere(own);
        SceneInstance instance;
        instance.tms.push(place);
        instance.tms.push(scaleTranslate(3.f, 0, 0, 1));
        instance.tmCount = 2;
        std::unique_ptr<Abstract::TransformedPrimitive> copy(
            sphere.createTransformedCopy(group, instance));
        auto* placed = dynamic_cast<Sphere*>(copy.get());
        ASSERT_NE(placed, nullptr);
        ASSERT_EQ(placed->tmCount, 2u);
        EXPECT_EQ(placed->tms[0], instance.tms[0] * own);
        EXPECT_EQ(placed->tms[1], instance.tms[1] * own);
    }
    // Static instance over an animated sphere.
    {
        Rarazo::Stack<AffineTm, int> samples;
        samples.push(own);
        samples.push(scaleTranslate(2.f, 0, 0, 0));
        samples.push(scaleTranslate(1.f, 0, 5, 0));
        const Sphere sphere(samples);
        SceneInstance instance;
        instance.tm = place;
        std::unique_ptr<Abstract::TransformedPrimitive> copy(
            sphere.createTransformedCopy(group, instance));
        auto* placed = dynamic_cast<Sphere*>(copy.get());
        ASSERT_NE(placed, nullptr);
        ASSERT_EQ(placed->tmCount, 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(placed->tms[i], place * samples[i]);
    }
}
