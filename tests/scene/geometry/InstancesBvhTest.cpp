#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/geometry/NaiveStructureBuilder.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "tests/scene/geometry/AccTestSupport.h"

namespace {

using namespace AccTest;

/// The reference: every instance tested in turn with the naive structure of its group, the ray
/// carried into local space by the inverse of the blended local-to-world transform.
struct BruteForce {
    explicit BruteForce(const Scene& scene) : scene(scene) {
        for (int g = 0; g < scene.groups.size(); ++g) {
            structures.push_back(std::make_unique<NaiveAccStructure>(*scene.groups[g]));
        }
    }
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const {
        float tMax = ray.tMax;
        for (int i = 0; i < scene.instances.size(); ++i) {
            const SceneInstance& instance = *scene.instances[i];
            const AffineTm toLocal = instance.transformAt(time).inverse();
            LimitedRay local = ray;
            local.origin = toLocal * ray.origin;
            local.direction = toLocal * ray.direction;
            local.tMax = tMax;
            int g = 0;
            while (scene.groups[g] != instance.group) ++g;
            if (structures[size_t(g)]->intersect(time, local, hit)) {
                tMax = hit.geometry.t();
                hit.instance = &instance;
                hit.group = instance.group;
            }
        }
        return tMax < ray.tMax;
    }
    const Scene& scene;
    std::vector<std::unique_ptr<NaiveAccStructure>> structures;
};

/// Three groups placed by `instances` random instances (rotated, scaled, translated; with
/// `motion`, one in two moves over two or three samples).
std::unique_ptr<Scene> randomScene(std::uint32_t seed, int instances, bool motion) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    auto scene = std::make_unique<Scene>();
    for (int g = 0; g < 3; ++g) scene->groups.push(randomGroup(rng, 300 + 200 * g, 4, motion));
    for (int i = 0; i < instances; ++i) {
        auto* instance = new SceneInstance();
        instance->group = scene->groups[i % 3];
        auto random = [&] {
            return rotateScaleTranslate(normalize(Dir(u(rng), u(rng), u(rng))), 3.f * u(rng),
                                        0.5f + std::abs(u(rng)), Dir(u(rng), u(rng), u(rng)) * 4.f);
        };
        if (motion && i % 2 == 1) {
            instance->tmCount = i % 4 == 1 ? 3 : 2;
            for (std::uint32_t k = 0; k < instance->tmCount; ++k) instance->tms.push(random());
        } else {
            instance->tm = random();
        }
        scene->instances.push(instance);
    }
    return scene;
}

TEST(InstancesBvh, SameNearestHitsAsTestingEveryInstance) {
    struct Case {
        std::uint32_t seed;
        int instances;
        bool motion;
        int groupKind;  // 0 naive, 1 SAH, 2 Embree group structures
    };
    const Case cases[] = {{1, 9, false, 1}, {2, 12, true, 1}, {3, 7, true, 0},
                          {4, 1, false, 1}, {5, 9, true, 2},  {6, 5, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Core core;
        std::unique_ptr<Scene> scene = randomScene(c.seed, c.instances, c.motion);
        SahBvhBuilder builder;
        std::unique_ptr<InstancesBvh> instances(builder.buildInstances(
            core.build, *scene, nullptr,
            [&](const SceneGeometryGroup&) -> std::unique_ptr<Abstract::StructureBuilder> {
                if (c.groupKind == 1) return std::make_unique<SahBvhBuilder>();
                if (c.groupKind == 2) {
                    return std::make_unique<EmbreeBvhBuilder>();
                }
                return std::make_unique<NaiveStructureBuilder>();
            }));
        ASSERT_NE(instances, nullptr);
        EXPECT_EQ(instances->instanceCount(), c.instances);
        EXPECT_EQ(instances->ownedStructures.size(), 3);
        BruteForce reference(*scene);

        std::mt19937 rng(c.seed * 13);
        const BoundingBox<Pos> box = instances->getBBox();
        int hits = 0;
        for (int i = 0; i < 3000; ++i) {
            float time;
            const LimitedRay ray = randomRay(rng, box, time);
            RayHit expected, got;
            const bool e = reference.intersect(time, ray, expected);
            ASSERT_EQ(instances->intersect(time, ray, got), e) << "ray " << i;
            if (!e) continue;
            ++hits;
            const float t = expected.geometry.t();
            ASSERT_NEAR(got.geometry.t(), t, 1e-5f * std::max(1.f, std::abs(t))) << "ray " << i;
            if (got.primitive != expected.primitive) continue;
            EXPECT_EQ(got.instance, expected.instance);
            EXPECT_EQ(got.group, got.instance->group);
            expectSameSurfacePoint(expected, got);
        }
        EXPECT_GT(hits, 40);
    }
}

// The local hit carried back by the instance's blended transform lies on the world ray, also
// half-way through a motion.
TEST(InstancesBvh, MovingInstanceIsHitWhereItIsAtTheRaysTime) {
    Core core;
    Scene scene;
    auto* group = new SceneGeometryGroup();
    addSquareX(*group, 0.f, -1.f, 1.f, -1.f, 1.f, 0);
    scene.groups.push(group);
    auto* instance = new SceneInstance();
    instance->group = group;
    instance->tmCount = 2;
    instance->tms.push(scaleTranslate(1.f, Dir(0, 0, 0)));
    instance->tms.push(scaleTranslate(2.f, Dir(4, 0, 0)));
    scene.instances.push(instance);
    SahBvhBuilder builder;
    std::unique_ptr<InstancesBvh> instances(
        builder.buildInstances(core.build, scene, nullptr, [](const SceneGeometryGroup&) {
            return std::unique_ptr<Abstract::StructureBuilder>(std::make_unique<SahBvhBuilder>());
        }));
    ASSERT_NE(instances, nullptr);
    LimitedRay ray;
    ray.origin = Pos(-10, 0.1f, 0.2f);
    ray.direction = Dir(2, 0, 0);  // not unit: t is in units of it
    ray.tMax = INFINITY;
    for (float time : {0.f, 0.25f, 0.5f, 1.f}) {
        RayHit hit;
        ASSERT_TRUE(instances->intersect(time, ray, hit)) << time;
        EXPECT_EQ(hit.instance, instance);
        EXPECT_EQ(hit.group, group);
        EXPECT_NEAR(hit.geometry.t(), (10.f + 4.f * time) / 2.f, 1e-5f) << time;
    }
}

}  // namespace
