#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/TransformedAnimatedTriangle.h"
#include "scene/geometry/primitives/TransformedTriangle.h"
#include "scene/geometry/primitives/Triangle.h"
#include "tests/support/TodoMessage.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

/// The unit right triangle (0,0,0), (1,0,0), (0,1,0) in the plane z = 0, face normal +z, with
/// mapping indices 10, 11, 12 and corner flags true, false, true.
struct UnitTriangle {
    SceneGeometryGroup group;
    Triangle* triangle;

    UnitTriangle() {
        group.vertices.push(Pos(0.f, 0.f, 0.f));
        group.vertices.push(Pos(1.f, 0.f, 0.f));
        group.vertices.push(Pos(0.f, 1.f, 0.f));
        group.normals.push(Dir(0.f, 0.f, 1.f));
        group.normals.push(Dir(1.f, 0.f, 1.f));
        group.normals.push(Dir(0.f, 1.f, 1.f));
        triangle = new Triangle(0, 1, 2, 0, 1, 2, 10, 11, 12, true, false, true);
        group.primitives.push(triangle);
    }
};

LimitedRay ray(Pos origin, Dir direction, float tMin = 0.f, float tMax = INF) {
    return spawnRay(origin, direction, tMin, tMax);
}

struct RayCase {
    const char* name;
    LimitedRay ray;
    bool hit;
    float t, w0, w1;
};

}  // namespace

TEST(TriangleTest, IntersectionEdgeCases) {
    const Dir down(0.f, 0.f, -1.f);
    const RayCase cases[] = {
        {"interior", ray(Pos(0.25f, 0.25f, 1.f), down), true, 1.f, 0.5f, 0.25f},
        {"back side", ray(Pos(0.25f, 0.25f, -1.f), -down), true, 1.f, 0.5f, 0.25f},
        {"unnormalised direction", ray(Pos(0.25f, 0.25f, 1.f), down * 4.f), true, 0.25f, 0.5f,
         0.25f},
        {"vertex 0", ray(Pos(0.f, 0.f, 1.f), down), true, 1.f, 1.f, 0.f},
        {"vertex 1", ray(Pos(1.f, 0.f, 1.f), down), true, 1.f, 0.f, 1.f},
        {"vertex 2", ray(Pos(0.f, 1.f, 1.f), down), true, 1.f, 0.f, 0.f},
        {"edge 0-1", ray(Pos(0.5f, 0.f, 1.f), down), true, 1.f, 0.5f, 0.5f},
        {"edge 1-2", ray(Pos(0.5f, 0.5f, 1.f), down), true, 1.f, 0.f, 0.5f},
        {"edge 2-0", ray(Pos(0.f, 0.5f, 1.f), down), true, 1.f, 0.5f, 0.f},
        {"just outside edge 1-2", ray(Pos(0.5f, 0.5001f, 1.f), down), false, 0, 0, 0},
        {"outside", ray(Pos(-0.1f, 0.5f, 1.f), down), false, 0, 0, 0},
        {"t at tMin", ray(Pos(0.25f, 0.25f, 1.f), down, 1.f, 2.f), false, 0, 0, 0},
        {"t at tMax", ray(Pos(0.25f, 0.25f, 1.f), down, 0.f, 1.f), false, 0, 0, 0},
        {"t just inside both", ray(Pos(0.25f, 0.25f, 1.f), down, 0.999f, 1.001f), true, 1.f, 0.5f,
         0.25f},
        {"behind origin", ray(Pos(0.25f, 0.25f, -1.f), down), false, 0, 0, 0},
        {"parallel above", ray(Pos(-1.f, 0.25f, 1.f), Dir(1.f, 0.f, 0.f)), false, 0, 0, 0},
        {"parallel in plane", ray(Pos(-1.f, 0.25f, 0.f), Dir(1.f, 0.f, 0.f)), false, 0, 0, 0},
        {"zero direction", ray(Pos(0.25f, 0.25f, 1.f), Dir(0.f)), false, 0, 0, 0},
    };
    UnitTriangle scene;
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        HitGeometry hit;
        hit.setT(-7.f);
        ASSERT_EQ(scene.triangle->intersect(0.f, c.ray, scene.group, hit), c.hit);
        if (!c.hit) {
            EXPECT_EQ(hit.t(), -7.f) << "a miss writes nothing";
            continue;
        }
        EXPECT_NEAR(hit.t(), c.t, 1e-6f);
        EXPECT_NEAR(hit.w0(), c.w0, 1e-6f);
        EXPECT_NEAR(hit.w1(), c.w1, 1e-6f);
        // (p1 - p0) x (p2 - p0) whatever the side the ray comes from.
        EXPECT_EQ(hit.geometricNormal, Dir(0.f, 0.f, 1.f));
    }
}

TEST(TriangleTest, DegenerateTriangleIsNeverHit) {
    SceneGeometryGroup group;
    group.vertices.push(Pos(0.f, 0.f, 0.f));
    group.vertices.push(Pos(1.f, 1.f, 0.f));
    group.vertices.push(Pos(2.f, 2.f, 0.f));
    const Triangle sliver(0, 1, 2, 0, 0, 0, 0, 0, 0, false, false, false);
    HitGeometry hit;
    for (const Pos& o : {Pos(1.f, 1.f, 1.f), Pos(0.f, 0.f, 1.f), Pos(0.5f, 0.7f, 1.f)}) {
        EXPECT_FALSE(sliver.intersect(0.f, ray(o, Dir(0.f, 0.f, -1.f)), group, hit));
    }
}

TEST(TriangleTest, FinalizeInterpolatesAndKeepsTheStoredScalars) {
    UnitTriangle scene;
    HitGeometry hit;
    ASSERT_TRUE(scene.triangle->intersect(0.f, ray(Pos(0.25f, 0.5f, 2.f), Dir(0.f, 0.f, -1.f)),
                                          scene.group, hit));
    scene.triangle->finalize(0.f, scene.group, hit);

    EXPECT_EQ(hit.position, Pos(0.25f, 0.5f, 0.f));
    EXPECT_EQ(hit.t(), 2.f);
    EXPECT_FLOAT_EQ(hit.w0(), 0.25f);
    EXPECT_FLOAT_EQ(hit.w1(), 0.25f);
    // w0 (0,0,1) + w1 (1,0,1) + w2 (0,1,1) = (0.25, 0.5, 1), normalised.
    const float len = std::sqrt(0.25f * 0.25f + 0.5f * 0.5f + 1.f);
    EXPECT_NEAR(hit.shadingNormal.x, 0.25f / len, 1e-6f);
    EXPECT_NEAR(hit.shadingNormal.y, 0.5f / len, 1e-6f);
    EXPECT_NEAR(hit.shadingNormal.z, 1.f / len, 1e-6f);
    EXPECT_NEAR(hit.geometricNormal.z, 1.f, 1e-6f);
    // Flags true, false, true are stored in bit 31 and never reported.
    EXPECT_EQ(hit.mapIndex[0], 10u);
    EXPECT_EQ(hit.mapIndex[1], 11u);
    EXPECT_EQ(hit.mapIndex[2], 12u);
}

TEST(TriangleTest, CornerFlagsLiveInBit31) {
    UnitTriangle scene;
    const Triangle& t = *scene.triangle;
    EXPECT_EQ(t.mapIndex[0], 0x8000000Au);
    EXPECT_EQ(t.mapIndex[1], 11u);
    EXPECT_EQ(t.mapIndex[2], 0x8000000Cu);
    EXPECT_TRUE(t.getFlag(0));
    EXPECT_FALSE(t.getFlag(1));
    EXPECT_TRUE(t.getFlag(2));
    EXPECT_EQ(t.getMapIndex(0), 10u);
    EXPECT_EQ(t.getMapIndex(2), 12u);
    EXPECT_EQ(todoMessage([&] { t.getMapIndex(3); }),
              "STOP@scene/geometry/primitives/Triangle(123)");
    EXPECT_EQ(todoMessage([&] { t.getFlag(-1); }), "STOP@scene/geometry/primitives/Triangle(135)");
}

TEST(TriangleTest, SlotValuesAndBounds) {
    UnitTriangle scene;
    EXPECT_EQ(scene.triangle->getIntersectionCost(), 1.f);
    EXPECT_TRUE(scene.triangle->isSurface());
    const BoundingBox<Pos> box = scene.triangle->getBBox(scene.group);
    EXPECT_EQ(box.min, Pos(0.f, 0.f, 0.f));
    EXPECT_EQ(box.max, Pos(1.f, 1.f, 0.f));
}

TEST(TriangleTest, StaticInstanceCopyKeepsTheFacing) {
    struct CopyCase {
        const char* name;
        AffineTm tm;
        bool swapped;
    };
    const CopyCase cases[] = {
        {"identity", AffineTm::IDENTITY, false},
        {"rotation and translation", AffineTm(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7), false},
        {"mirror x", AffineTm(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0), true},
        {"mirror z with scale", AffineTm(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 1), true},
        {"two mirrors rotate", AffineTm(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0), false},
    };
    UnitTriangle scene;
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance instance;
        instance.group = &scene.group;
        instance.tm = c.tm;
        std::unique_ptr<Abstract::TransformedPrimitive> copy(
            scene.triangle->createTransformedCopy(scene.group, instance));
        auto* tri = dynamic_cast<TransformedTriangle*>(copy.get());
        ASSERT_NE(tri, nullptr);
        const int c1 = c.swapped ? 2 : 1, c2 = c.swapped ? 1 : 2;
        EXPECT_EQ(tri->vertices[0], c.tm * scene.group.vertices[0]);
        EXPECT_EQ(tri->vertices[c1], c.tm * scene.group.vertices[1]);
        EXPECT_EQ(tri->vertices[c2], c.tm * scene.group.vertices[2]);
        EXPECT_EQ(tri->mapIndex[0], 10u);
        EXPECT_EQ(tri->mapIndex[c1], 11u);
        EXPECT_EQ(tri->mapIndex[c2], 12u);
        // The winding now agrees with the transformed shading frame: the face normal of the
        // copy points where the transformed +z normal points.
        const Dir face =
            cross(tri->vertices[1] - tri->vertices[0], tri->vertices[2] - tri->vertices[0]);
        const Dir carried = c.tm.getLinear().inverse().transposed() * Dir(0.f, 0.f, 1.f);
        EXPECT_GT(dot(face, carried), 0.f);
    }
}

TEST(TriangleTest, AnimatedInstanceCopyTakesTheDocumentedSamples) {
    UnitTriangle scene;
    SceneInstance instance;
    instance.group = &scene.group;
    // Translations by 0, 10, 20 along x.
    for (int i = 0; i < 3; ++i) {
        instance.tms.push(AffineTm(1, 0, 0, 10.f * float(i), 0, 1, 0, 0, 0, 0, 1, 0));
    }
    instance.tmCount = 3;
    std::unique_ptr<Abstract::TransformedPrimitive> copy(
        scene.triangle->createTransformedCopy(scene.group, instance));
    auto* tri = dynamic_cast<TransformedAnimatedTriangle*>(copy.get());
    ASSERT_NE(tri, nullptr);
    ASSERT_EQ(tri->count, 3u);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(tri->vertices[c].size(), 3);
        EXPECT_EQ(tri->mapIndex[c], 10u + std::uint32_t(c));
        for (int i = 0; i < 3; ++i) {
            // Sample i sits at s = i / (2 + 1e-6) * 2, just short of i for the last one.
            EXPECT_NEAR(tri->vertices[c][i].x, scene.group.vertices[c].x + 10.f * float(i), 1e-4f);
            EXPECT_EQ(tri->vertices[c][i].y, scene.group.vertices[c].y);
        }
        // Time 1 reads the last pair, never past it.
        EXPECT_NEAR(tri->vertexAt(c, 1.f).x, scene.group.vertices[c].x + 20.f, 1e-4f);
        EXPECT_NEAR(tri->vertexAt(c, 0.25f).x, scene.group.vertices[c].x + 5.f, 1e-4f);
    }
}

TEST(TriangleTest, SingleSampleAndManySampleInstancesStayInsideTheArray) {
    UnitTriangle scene;
    for (int n : {1, 2, 40, 1000}) {
        SCOPED_TRACE(n);
        SceneInstance instance;
        instance.group = &scene.group;
        for (int i = 0; i < n; ++i) {
            instance.tms.push(AffineTm(1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, 0));
        }
        instance.tmCount = std::uint32_t(n);
        std::unique_ptr<Abstract::TransformedPrimitive> copy(
            scene.triangle->createTransformedCopy(scene.group, instance));
        auto* tri = dynamic_cast<TransformedAnimatedTriangle*>(copy.get());
        ASSERT_NE(tri, nullptr);
        EXPECT_NEAR(tri->vertices[1][n - 1].x, 1.f + float(n - 1), 1e-3f * float(n));
        EXPECT_NEAR(tri->vertexAt(1, 1.f).x, 1.f + float(n - 1), 1e-3f * float(n));
    }
}
