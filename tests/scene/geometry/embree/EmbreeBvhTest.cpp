#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "scene/geometry/NaiveAccStructure.h"
#include "scene/geometry/embree/EmbreeBvh.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "tests/scene/geometry/AccTestSupport.h"
#include "tests/support/TodoMessage.h"

namespace {

using namespace AccTest;

TEST(EmbreeConfig, SettingsMapToTheNearestEmbreeOptions) {
    const struct {
        int acceleration, triangles;
        RTCBuildQuality quality;
        const char* triAccel;
        bool robust;
    } cases[] = {
        {2, 0, RTC_BUILD_QUALITY_MEDIUM, "bvh4.triangle4", false},
        {3, 1, RTC_BUILD_QUALITY_HIGH, "bvh4.triangle4i", true},
        {4, 2, RTC_BUILD_QUALITY_MEDIUM, "bvh4.triangle4i", false},
        {5, 3, RTC_BUILD_QUALITY_HIGH, "bvh8.triangle4", false},
    };
    for (const auto& c : cases) {
        const EmbreeConfig config = EmbreeConfig::of(c.acceleration, c.triangles);
        EXPECT_EQ(config.quality, c.quality);
        EXPECT_EQ(config.triAccel, c.triAccel);
        EXPECT_EQ(config.robust, c.robust);
    }
    EXPECT_EQ(todoMessage([] { EmbreeConfig::of(1, 0); }),
              "STOP@scene/geometry/embree/EmbreeBvh(56)");
    EXPECT_EQ(todoMessage([] { EmbreeConfig::of(5, 4); }),
              "STOP@scene/geometry/embree/EmbreeBvh(72)");
}

// Every setting combination finds the nearest hits the naive structure finds, over groups of
// triangles mixed with (possibly moving) spheres: the spheres go to the structure beside Embree.
TEST(EmbreeBvh, SameNearestHitsAsTheNaiveStructure) {
    const struct {
        std::uint32_t seed;
        int count, sphereEvery;
        bool motion;
        int acceleration, triangles;
    } cases[] = {
        {11, 2000, 0, false, 4, 0},  {12, 2000, 5, true, 5, 1}, {13, 1500, 3, false, 2, 2},
        {14, 1000, 100, true, 3, 3}, {15, 30, 2, false, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        Core core;
        core.setInt(PropertyId::ACCELERATION_STRUCTURE, c.acceleration);
        core.setInt(PropertyId::EMBREE_TRIANGLES, c.triangles);
        std::mt19937 rng(c.seed);
        std::unique_ptr<SceneGeometryGroup> group(
            randomGroup(rng, c.count, c.sphereEvery, c.motion));
        std::unique_ptr<Abstract::AccStructure> embree(
            EmbreeBvhBuilder().build(core.build, *group));
        const auto& e = static_cast<const EmbreeBvh&>(*embree);
        EXPECT_EQ(e.others != nullptr, c.sphereEvery != 0);
        EXPECT_EQ(e.getCost(), 1.f);
        // After the build the list holds the other primitives first, so the reference is built
        // over the same order.
        NaiveAccStructure naive(*group);
        const BoundingBox<Pos> a = naive.getBBox(), b = embree->getBBox();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(a.min[axis], b.min[axis], 1e-4f);
            EXPECT_NEAR(a.max[axis], b.max[axis], 1e-4f);
        }
        expectSameNearestHits(naive, *embree, c.seed * 13, 3000);
    }
}

// A hit names its primitive from the block table where the triangle objects lie at one stride
// (either way in memory), from the group's list elsewhere. The addresses are made up and never
// dereferenced.
TEST(EmbreeBvh, TriangleObjectsAreFoundByAddressWhereTheyLieEvenly) {
    const int block = 1 << EmbreeBvh::BLOCK_SHIFT;
    const struct {
        const char* name;
        std::uintptr_t start;
        std::ptrdiff_t stride;
        int count;
        int broken;  ///< position whose object lies elsewhere, or -1
    } cases[] = {
        {"ascending, one block broken, partial last block", 0x100000, 48, 2 * block + 5, block + 3},
        {"descending", 0x900000, -64, 3 * block, -1},
        {"one triangle", 0x100000, 48, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneGeometryGroup group;
        group.primitives.push(reinterpret_cast<Abstract::Primitive*>(std::uintptr_t(0x10)));
        for (int i = 0; i < c.count; ++i) {
            std::uintptr_t address = c.start + std::uintptr_t(std::ptrdiff_t(i) * c.stride);
            if (i == c.broken) address += 16;
            group.primitives.push(reinterpret_cast<Abstract::Primitive*>(address));
        }
        EmbreeBvh bvh(group);
        bvh.firstTriangle = 1;  // one other primitive first
        bvh.locateTriangles(group.primitives.data() + 1, c.count);
        ASSERT_EQ(bvh.blockAddress.size(), std::size_t((c.count + block - 1) / block));
        for (std::size_t b = 0; b < bvh.blockAddress.size(); ++b) {
            const bool broken = c.broken >= 0 && std::size_t(c.broken / block) == b;
            EXPECT_EQ(bvh.blockAddress[b] == 0, broken) << "block " << b;
        }
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(bvh.embreeTriangle(std::uint32_t(i)), group.primitives[i + 1]) << i;
        }
        group.primitives.clear();  // made-up objects: nothing to delete
    }
}

TEST(EmbreeBvh, EmptyGroupMisses) {
    Core core;
    core.setInt(PropertyId::ACCELERATION_STRUCTURE, 4);
    SceneGeometryGroup group;
    std::unique_ptr<Abstract::AccStructure> embree(EmbreeBvhBuilder().build(core.build, group));
    LimitedRay ray;
    ray.direction = Dir(1, 0, 0);
    ray.tMax = 1e30f;
    RayHit hit;
    EXPECT_FALSE(embree->intersect(0.f, ray, hit));
    SceneInstance instance;
    EXPECT_EQ(embree->getTransmittance(0.f, ray, instance), XYZ::WHITE);
}

// A host's abort cancels Embree's build: the builder returns at once without an error (the
// session discards the unfinished structure, which never learnt its bounds), and the next build
// on the same device is not troubled by the cancellation.
TEST(EmbreeBvh, AbortCancelsTheBuild) {
    Core core;
    core.setInt(PropertyId::ACCELERATION_STRUCTURE, 4);
    std::mt19937 rng(21);
    std::unique_ptr<SceneGeometryGroup> group(randomGroup(rng, 20000, 0, false));
    core.context.abort = true;
    std::unique_ptr<Abstract::AccStructure> cancelled(EmbreeBvhBuilder().build(core.build, *group));
    ASSERT_NE(cancelled, nullptr);
    EXPECT_TRUE(cancelled->getBBox().isEmpty());

    core.context.abort = false;
    std::unique_ptr<Abstract::AccStructure> built(EmbreeBvhBuilder().build(core.build, *group));
    EXPECT_FALSE(built->getBBox().isEmpty());
    NaiveAccStructure naive(*group);
    expectSameNearestHits(naive, *built, 21, 200);
}

// With the scene known, triangles whose materials never cast shadows or always block are
// classified at build time; the answers stay those of the per-query evaluation.
TEST(EmbreeBvh, ShadowClassesFromTheScene) {
    std::vector<std::unique_ptr<TestMaterial>> materials;
    materials.push_back(std::make_unique<TestMaterial>(false, XYZ(1.f)));  // no shadow
    materials.push_back(std::make_unique<TestMaterial>(true, XYZ(0.5f)));  // partial
    materials.push_back(std::make_unique<TestMaterial>(true, XYZ(1.f)));   // opaque
    Scene scene;
    auto* group = new SceneGeometryGroup();
    addSquareX(*group, 1.f, -1.f, 1.f, -1.f, 1.f, 0);
    addSquareX(*group, 2.f, -1.f, 1.f, -1.f, 1.f, 1);
    addSquareX(*group, 3.f, -1.f, 1.f, -1.f, 1.f, 2);
    scene.groups.push(group);
    auto* instance = new SceneInstance();
    instance->group = group;
    for (auto& m : materials) instance->materials.push(m.get());
    scene.instances.push(instance);

    Core core;
    core.context.scene = &scene;
    core.build.scene = &scene;
    core.setInt(PropertyId::ACCELERATION_STRUCTURE, 4);
    std::unique_ptr<Abstract::AccStructure> built(EmbreeBvhBuilder().build(core.build, *group));
    const auto& embree = static_cast<const EmbreeBvh&>(*built);
    ASSERT_EQ(embree.ids.size(), 6u);
    const std::uint32_t classes[3] = {EmbreeBvh::SHADOW_NONE, EmbreeBvh::SHADOW_PARTIAL,
                                      EmbreeBvh::SHADOW_OPAQUE};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(embree.ids[i] & 3u, classes[i / 2]) << "class of triangle " << i;
        EXPECT_EQ(embree.ids[i] >> 2, i);
    }
    LimitedRay ray;
    ray.origin = Pos(0.f, 0.2f, 0.1f);
    ray.direction = Dir(1, 0, 0);
    ray.tMax = 2.5f;
    EXPECT_EQ(embree.getTransmittance(0.f, ray, *instance), XYZ(0.5f));
    EXPECT_EQ(materials[0]->hits.size(), 0u) << "never asked: classified at build time";
    ray.tMax = 10.f;
    EXPECT_EQ(embree.getTransmittance(0.f, ray, *instance), XYZ::BLACK);
}

}  // namespace
