#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "scene/geometry/Bvh.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "scene/geometry/ShadowTransmittance.h"
#include "tests/scene/geometry/AccTestSupport.h"

namespace {

using namespace AccTest;

// Three squares across the x axis at x = 1, 2, 3, with material indices given per case, and the
// materials 0 non-shadow-casting, 1 half transparent, 2 quarter transparent and coloured,
// 3 opaque. A shadow ray along +x from x = 0 crosses all three (up to tMax).
struct Row {
    const char* name;
    std::uint32_t materials[3];
    float tMin, tMax;
    XYZ expected;
};

const Row ROWS[] = {
    {"only non-shadow-casting", {0, 0, 0}, 0.f, 10.f, XYZ::WHITE},
    {"product of two partly transparent", {1, 0, 2}, 0.f, 10.f, XYZ(0.125f, 0.25f, 0.5f)},
    {"opaque blocks", {1, 3, 0}, 0.f, 10.f, XYZ::BLACK},
    {"segment ends before the opaque square", {1, 2, 3}, 0.f, 2.5f, XYZ(0.125f, 0.25f, 0.5f)},
    {"segment starts behind the blockers", {3, 3, 1}, 2.5f, 10.f, XYZ(0.5f)},
    {"material outside the list blocks", {0, 7, 0}, 0.f, 10.f, XYZ::BLACK},
    {"three times the same transparency", {1, 1, 1}, 0.f, 10.f, XYZ(0.125f)},
};

class TransmittanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        materials.push_back(std::make_unique<TestMaterial>(false, XYZ(1.f)));
        materials.push_back(std::make_unique<TestMaterial>(true, XYZ(0.5f)));
        materials.push_back(std::make_unique<TestMaterial>(true, XYZ(0.75f, 0.5f, 0.f)));
        materials.push_back(std::make_unique<TestMaterial>(true, XYZ(1.f)));
        for (auto& m : materials) instance.materials.push(m.get());
        core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, 1);
    }

    void fill(SceneGeometryGroup& group, const Row& row) {
        for (int i = 0; i < 3; ++i) {
            addSquareX(group, float(i + 1), -1.f, 1.f, -1.f, 1.f, row.materials[i]);
        }
    }

    LimitedRay ray(const Row& row) const {
        LimitedRay r;
        r.origin = Pos(0.f, 0.3f, -0.2f);
        r.direction = Dir(1, 0, 0);
        r.tMin = row.tMin;
        r.tMax = row.tMax;
        return r;
    }

    Core core;
    std::vector<std::unique_ptr<TestMaterial>> materials;
    SceneInstance instance;
};

void expectXyz(const XYZ& got, const XYZ& expected, const char* what) {
    EXPECT_FLOAT_EQ(got.x, expected.x) << what;
    EXPECT_FLOAT_EQ(got.y, expected.y) << what;
    EXPECT_FLOAT_EQ(got.z, expected.z) << what;
}

TEST_F(TransmittanceTest, ProductOverEveryCrossedShadowCaster) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        SceneGeometryGroup group;
        fill(group, row);
        NaiveAccStructure naive(group);
        expectXyz(naive.getTransmittance(0.f, ray(row), instance), row.expected, "naive");
        SahBvhBuilder builder;
        std::unique_ptr<Abstract::AccStructure> bvh(builder.build(core.build, group));
        ASSERT_GT(static_cast<Bvh&>(*bvh).nodes.size(), 1);
        expectXyz(bvh->getTransmittance(0.f, ray(row), instance), row.expected, "bvh");
        for (auto [acceleration, triangles] : {std::pair{4, 0}, std::pair{5, 1}}) {
            core.setInt(PropertyId::ACCELERATION_STRUCTURE, acceleration);
            core.setInt(PropertyId::EMBREE_TRIANGLES, triangles);
            std::unique_ptr<Abstract::AccStructure> embree(
                EmbreeBvhBuilder().build(core.build, group));
            expectXyz(embree->getTransmittance(0.f, ray(row), instance), row.expected, "embree");
        }
    }
}

// Through the instance level: the query is carried into each instance's space, and the opacity
// is evaluated at the world-space hit.
TEST_F(TransmittanceTest, InstancesMultiplyAndOpacitySeesWorldHits) {
    Scene scene;
    auto* group = new SceneGeometryGroup();
    fill(*group, ROWS[1]);
    scene.groups.push(group);
    for (float shift : {0.f, 10.f}) {
        auto* placed = new SceneInstance();
        placed->group = group;
        placed->tm = scaleTranslate(2.f, Dir(shift, 0, 0));  // squares at x = 2, 4, 6 (+ shift)
        for (auto& m : materials) placed->materials.push(m.get());
        scene.instances.push(placed);
    }
    SahBvhBuilder builder;
    std::unique_ptr<InstancesBvh> instances(
        builder.buildInstances(core.build, scene, nullptr, [](const SceneGeometryGroup&) {
            return std::unique_ptr<Abstract::StructureBuilder>(std::make_unique<SahBvhBuilder>());
        }));
    ASSERT_NE(instances, nullptr);
    LimitedRay r;
    r.origin = Pos(0.f, 0.3f, -0.2f);
    r.direction = Dir(1, 0, 0);
    r.tMax = 100.f;
    const XYZ one = ROWS[1].expected;
    expectXyz(instances->getTransmittance(0.f, r, instance), one * one, "both instances");
    r.tMax = 9.f;
    expectXyz(instances->getTransmittance(0.f, r, instance), one, "first instance only");

    materials[1]->hits.clear();
    r.tMax = 3.f;  // only the first square of the first instance, at x = 2
    instances->getTransmittance(0.f, r, instance);
    ASSERT_EQ(materials[1]->hits.size(), 1u);
    const HitGeometry& hit = materials[1]->hits[0];
    EXPECT_NEAR(hit.position.x, 2.f, 1e-5f);
    EXPECT_NEAR(hit.position.y, 0.3f, 1e-5f);
    EXPECT_NEAR(hit.position.z, -0.2f, 1e-5f);
    EXPECT_NEAR(std::abs(hit.geometricNormal.x), 1.f, 1e-5f);
}

TEST(ShadowTransmittance, NormalsGoToWorldByTheInverseTranspose) {
    HitGeometry hit;
    hit.position = Pos(1, 1, 0);
    hit.setT(3.f);
    hit.shadingNormal = Dir(1, 1, 0) * (1.f / std::sqrt(2.f));
    hit.geometricNormal = hit.shadingNormal;
    hit.setWeights(0.25f, 0.5f);
    // Stretch x by 2: the surface x + y = 2 becomes x / 2 + y = 2, normal (1, 2, 0) / sqrt 5.
    const AffineTm tm(2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0);
    const HitGeometry world = ShadowTransmittance::toWorld(hit, tm);
    EXPECT_FLOAT_EQ(world.position.x, 3.f);
    EXPECT_FLOAT_EQ(world.t(), 3.f);
    EXPECT_NEAR(world.shadingNormal.x, 1.f / std::sqrt(5.f), 1e-5f);
    EXPECT_NEAR(world.shadingNormal.y, 2.f / std::sqrt(5.f), 1e-5f);
    EXPECT_FLOAT_EQ(world.w0(), 0.25f);
    EXPECT_FLOAT_EQ(world.w1(), 0.5f);
}

}  // namespace
