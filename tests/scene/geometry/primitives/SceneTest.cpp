#include <gtest/gtest.h>

#include <memory>

#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"

namespace {

int liveObjects = 0;

class CountedLight : public Abstract::Light {
public:
    CountedLight() { ++liveObjects; }
    ~CountedLight() override { --liveObjects; }
    float getPower() const override { return 0.f; }
    void emitPhoton(float, Vector2, Vector2, EmittedPhoton&) const override {}
    XYZ getEmissionAt(float, const HitGeometry&, const Dir&, float&) const override { return {}; }
    float emissionDirectionPdf(float, const HitGeometry&, const Dir&) const override { return 0.f; }
    float estimateContribution(float, const Pos&, const Dir&) const override { return 0.f; }
    LightRadiance getRadiance(float, const Pos&, const Dir&) const override { return {}; }
    void sampleIllumination(float, const Pos&, const Vector2*, int, LightSample*,
                            Pos*) const override {}
};

class CountedMaterial : public Abstract::Material {
public:
    CountedMaterial() : Material(0) { ++liveObjects; }
    ~CountedMaterial() override { --liveObjects; }
    void exportMtl(const std::string&, FileWriter&) const override {}
};

class CountedSphere : public Sphere {
public:
    CountedSphere() : Sphere(AffineTm::IDENTITY) { ++liveObjects; }
    ~CountedSphere() override { --liveObjects; }
};

}  // namespace

TEST(SceneTest, OwnsGroupsPrimitivesInstancesMaterialsAndLights) {
    liveObjects = 0;
    {
        Scene scene;
        // Each push files the object under its own list and hands back the derived type.
        SceneGeometryGroup* group = scene.push(std::make_unique<SceneGeometryGroup>());
        group->vertices.push(Pos(0, 0, 0));
        group->vertices.push(Pos(1, 0, 0));
        group->vertices.push(Pos(0, 1, 0));
        group->push(std::make_unique<Triangle>(0, 1, 2, 0, 0, 0, 0, 0, 0, false, false, false));
        CountedSphere* sphere = group->push(std::make_unique<CountedSphere>());
        for (int i = 0; i < 2; ++i) scene.push(std::make_unique<SceneInstance>())->group = group;
        CountedMaterial* material = scene.push(std::make_unique<CountedMaterial>());
        scene.push(std::make_unique<CountedLight>());
        CountedLight* light = scene.push(std::make_unique<CountedLight>());
        scene.sun.flags[Scene::Sun::ENABLED] = true;
        scene.sun.texture = Rarazo::Bitmap<XYZ>(4, 4, XYZ(1.f));

        EXPECT_EQ(liveObjects, 4);
        ASSERT_EQ(scene.groups.size(), 1);
        EXPECT_EQ(scene.groups[0], group);
        EXPECT_EQ(group->primitives[1], sphere);
        EXPECT_EQ(scene.instances.size(), 2);
        EXPECT_EQ(scene.materials[0], material);
        ASSERT_EQ(scene.lights.size(), 2);
        EXPECT_EQ(scene.lights[1], light);
        EXPECT_TRUE(scene.maps.empty());
        EXPECT_EQ(scene.firstGroupPrimitives(), 2);
        EXPECT_EQ(scene.instanceCount(group), 2);
        EXPECT_EQ(scene.materialCount(), 1);
        const BoundingBox<Pos> box = group->bounds();
        EXPECT_EQ(box.min, Pos(-1, -1, -1));
        EXPECT_EQ(box.max, Pos(1, 1, 1));
    }
    EXPECT_EQ(liveObjects, 0);
}
