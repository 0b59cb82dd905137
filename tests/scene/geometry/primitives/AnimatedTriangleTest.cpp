#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "scene/geometry/primitives/AnimatedTriangle.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/TransformedAnimatedTriangle.h"
#include "scene/geometry/primitives/TransformedTriangle.h"
#include "scene/geometry/primitives/Triangle.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

bool sameBits(const HitGeometry& a, const HitGeometry& b) {
    return std::memcmp(&a, &b, sizeof(HitGeometry)) == 0;
}

AnimatedIndexedType<Pos> animatedPos(std::initializer_list<std::uint32_t> indices) {
    return AnimatedIndexedType<Pos>(std::uint32_t(indices.size()), indices.begin());
}

AnimatedIndexedType<Dir> staticDir(std::uint32_t index) { return AnimatedIndexedType<Dir>(index); }

/// Corner 0 moves along z through (0,0,0), (0,0,2), (0,0,4); corners 1 and 2 are static.
struct MovingCorner {
    SceneGeometryGroup group;
    MovingCorner() {
        group.vertices.push(Pos(0, 0, 0));
        group.vertices.push(Pos(0, 0, 2));
        group.vertices.push(Pos(0, 0, 4));
        group.vertices.push(Pos(1, 0, 0));
        group.vertices.push(Pos(0, 1, 0));
        group.normals.push(Dir(0, 0, 1));
    }
    AnimatedTriangle make() const {
        return AnimatedTriangle(animatedPos({0, 1, 2}), AnimatedIndexedType<Pos>(3),
                                AnimatedIndexedType<Pos>(4), staticDir(0), staticDir(0),
                                staticDir(0), 7, 8, 9, false, true, false);
    }
};

}  // namespace

TEST(AnimatedTriangleTest, StaticCornersBehaveExactlyLikeTriangle) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    SceneGeometryGroup group;
    for (int i = 0; i < 60; ++i) {
        group.vertices.push(Pos(u(rng), u(rng), u(rng)));
        group.normals.push(normalize(Dir(u(rng), u(rng), u(rng))));
    }
    std::uniform_int_distribution<int> index(0, 59);
    int hits = 0;
    for (int k = 0; k < 200; ++k) {
        const int v[3] = {index(rng), index(rng), index(rng)};
        const int n[3] = {index(rng), index(rng), index(rng)};
        const Triangle plain(v[0], v[1], v[2], n[0], n[1], n[2], 3 * k, 3 * k + 1, 3 * k + 2, k & 1,
                             k & 2, k & 4);
        const AnimatedTriangle animated(
            AnimatedIndexedType<Pos>(std::uint32_t(v[0])),
            AnimatedIndexedType<Pos>(std::uint32_t(v[1])),
            AnimatedIndexedType<Pos>(std::uint32_t(v[2])), staticDir(std::uint32_t(n[0])),
            staticDir(std::uint32_t(n[1])), staticDir(std::uint32_t(n[2])), 3 * k, 3 * k + 1,
            3 * k + 2, k & 1, k & 2, k & 4);
        ASSERT_EQ(plain.getBBox(group), animated.getBBox(group));
        for (int r = 0; r < 50; ++r) {
            LimitedRay ray;
            ray.origin = Pos(u(rng) * 2, u(rng) * 2, u(rng) * 2);
            // Aimed at points around the triangle, some inside, some just outside an edge.
            const float sa = (u(rng) + 1.f) * 0.6f, sb = (u(rng) + 1.f) * 0.6f;
            const Pos target = group.vertices[v[0]] +
                               (group.vertices[v[1]] - group.vertices[v[0]]) * sa +
                               (group.vertices[v[2]] - group.vertices[v[0]]) * sb;
            ray.direction = (target - ray.origin) * (0.5f + u(rng) * 0.25f);
            ray.tMin = r % 5 == 0 ? u(rng) : 0.f;
            ray.tMax = r % 3 == 0 ? 1.f + u(rng) : INF;
            const float time = (u(rng) + 1.f) * 0.5f;
            HitGeometry a, b;
            const bool hitPlain = plain.intersect(time, ray, group, a);
            ASSERT_EQ(animated.intersect(time, ray, group, b), hitPlain);
            ASSERT_TRUE(sameBits(a, b));
            if (!hitPlain) continue;
            ++hits;
            plain.finalize(time, group, a);
            animated.finalize(time, group, b);
            ASSERT_TRUE(sameBits(a, b));
        }
    }
    EXPECT_GT(hits, 2000);
}

TEST(AnimatedTriangleTest, CornersAtTimeZeroHalfAndOne) {
    MovingCorner scene;
    const AnimatedIndexedType<Pos>& corner = scene.make().vertex[0];
    struct Case {
        float time, z;
    };
    // Time 1 must read the last pair with weight 1 on the last sample (run under ASan: no read
    // past the three indices); times outside [0, 1] are clamped.
    for (const Case c : {Case{0.f, 0.f}, Case{0.25f, 1.f}, Case{0.5f, 2.f}, Case{0.75f, 3.f},
                         Case{1.f, 4.f}, Case{1.0000001f, 4.f}, Case{-0.5f, 0.f}}) {
        SCOPED_TRACE(c.time);
        EXPECT_FLOAT_EQ(corner.valueAt(c.time, scene.group.vertices).z, c.z);
    }
    // Two samples and a single sample.
    const AnimatedIndexedType<Pos> two = animatedPos({0, 2});
    EXPECT_FLOAT_EQ(two.valueAt(1.f, scene.group.vertices).z, 4.f);
    EXPECT_FLOAT_EQ(two.valueAt(0.5f, scene.group.vertices).z, 2.f);
    const AnimatedIndexedType<Pos> one = animatedPos({1});
    EXPECT_FLOAT_EQ(one.valueAt(1.f, scene.group.vertices).z, 2.f);
    EXPECT_FLOAT_EQ(one.valueAt(0.f, scene.group.vertices).z, 2.f);
}

TEST(AnimatedTriangleTest, IndexArrayIsDeepCopied) {
    MovingCorner scene;
    auto original = std::make_unique<AnimatedIndexedType<Pos>>(animatedPos({0, 1, 2}));
    AnimatedIndexedType<Pos> copy(*original);
    AnimatedIndexedType<Pos> assigned;
    assigned = *original;
    EXPECT_NE(copy.indices.get(), original->indices.get());
    original->indices[2] = 0;
    original.reset();
    EXPECT_EQ(copy.count, 3u);
    EXPECT_EQ(copy.indices[2], 2u);
    EXPECT_FLOAT_EQ(copy.valueAt(1.f, scene.group.vertices).z, 4.f);
    EXPECT_FLOAT_EQ(assigned.valueAt(1.f, scene.group.vertices).z, 4.f);
}

TEST(AnimatedTriangleTest, IntersectAndFinalizeFollowTheTime) {
    MovingCorner scene;
    const AnimatedTriangle tri = scene.make();
    EXPECT_EQ(tri.getIntersectionCost(), 2.f);
    EXPECT_TRUE(tri.isSurface());
    const BoundingBox<Pos> box = tri.getBBox(scene.group);
    EXPECT_EQ(box.min, Pos(0, 0, 0));
    EXPECT_EQ(box.max, Pos(1, 1, 4));

    // A vertical ray at (0.25, 0.25): the plane through the corners has z = 0.5 * z0 there.
    LimitedRay ray;
    ray.origin = Pos(0.25f, 0.25f, 10.f);
    ray.direction = Dir(0, 0, -1);
    ray.tMax = INF;
    for (const float time : {0.f, 0.5f, 1.f}) {
        SCOPED_TRACE(time);
        const float z0 = 4.f * time;
        HitGeometry hit;
        ASSERT_TRUE(tri.intersect(time, ray, scene.group, hit));
        EXPECT_NEAR(hit.t(), 10.f - 0.5f * z0, 1e-5f);
        tri.finalize(time, scene.group, hit);
        EXPECT_NEAR(hit.position.z, 0.5f * z0, 1e-5f);
        EXPECT_NEAR(length(hit.geometricNormal), 1.f, 1e-6f);
        EXPECT_EQ(hit.mapIndex[1], 8u);
    }
}

TEST(AnimatedTriangleTest, TransformedCopies) {
    MovingCorner scene;
    const AnimatedTriangle moving = scene.make();
    // Animated corners under a static mirroring instance: three samples, instance applied.
    SceneInstance instance;
    instance.tm = AffineTm(1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0);
    std::unique_ptr<Abstract::TransformedPrimitive> copy(
        moving.createTransformedCopy(scene.group, instance));
    auto* animated = dynamic_cast<TransformedAnimatedTriangle*>(copy.get());
    ASSERT_NE(animated, nullptr);
    ASSERT_EQ(animated->count, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animated->vertices[0][i], Pos(5, 0, 2.f * float(i)));
        EXPECT_EQ(animated->vertices[1][i], Pos(6, 0, 0));
    }
    EXPECT_EQ(animated->mapIndex[1], 8u);

    // Static corners under a static instance: a plain TransformedTriangle.
    const AnimatedTriangle still(AnimatedIndexedType<Pos>(0), AnimatedIndexedType<Pos>(3),
                                 AnimatedIndexedType<Pos>(4), staticDir(0), staticDir(0),
                                 staticDir(0), 7, 8, 9, false, true, false);
    copy.reset(still.createTransformedCopy(scene.group, instance));
    auto* plain = dynamic_cast<TransformedTriangle*>(copy.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->vertices[2], Pos(5, 1, 0));
}
