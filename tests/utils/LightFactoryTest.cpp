#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "scene/lights/DeformedSphereLight.h"
#include "scene/lights/LightSampling.h"
#include "scene/lights/SphereLight.h"
#include "scene/lights/TriangleLight.h"
#include "scene/lights/TriangleTexLight.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/ShadeContext.h"
#include "tests/support/TodoMessage.h"
#include "utils/LightFactory.h"

namespace {

const char* const CANNOT_EMIT = "STOP@utils/LightFactory(54)";

/// A map whose colour is the world x of the hit; remembers the mapping indices it saw.
class PositionMap : public Abstract::Map {
public:
    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override {
        seenMapIndex = ctx.hit.mapIndex[1];
        return XYZ(ctx.hit.position.x);
    }
    float evalScalar(const Rarazo::ShadeContext&) const override { return 0.f; }
    Dir evalBump(const Rarazo::ShadeContext&) const override { return Dir(); }
    void getBitmap(Rarazo::Bitmap<XYZ>&) const override {}
    mutable std::uint32_t seenMapIndex = 0;
};

class PlainMaterial : public Abstract::Material {
public:
    PlainMaterial() : Material(0) {}
    Abstract::EmissionType emissionType() const override { return Abstract::EmissionType::UNIFORM; }
    void exportMtl(const std::string&, FileWriter&) const override {}
};

AffineTm scaled(float sx, float sy, float sz, const Dir& t = Dir(0, 0, 0)) {
    return AffineTm(sx, 0, 0, t.x, 0, sy, 0, t.y, 0, 0, sz, t.z);
}

class LightFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        scene.groups.push(group);
        instance->group = group;
        scene.instances.push(instance);
    }

    /// A native material owned by the scene and listed by the instance; returns its index.
    std::uint32_t addMaterial(const NativeMtlData& data) {
        scene.materials.push(data.createMtl(&settings, unsigned(scene.materials.size())));
        instance->materials.push(scene.materials[scene.materials.size() - 1]);
        return std::uint32_t(instance->materials.size() - 1);
    }

    static NativeMtlData emitting(XYZ emission, XYZ opacity = XYZ::WHITE, float k = 0.f) {
        NativeMtlData data;
        data.emission.setValue(emission);
        data.opacity.setValue(opacity);
        data.directionality = k;
        return data;
    }

    Sphere& addSphere(const AffineTm& tm, std::uint32_t material) {
        auto* s = new Sphere(tm);
        s->materialIndex = material;
        group->primitives.push(s);
        return *s;
    }

    /// A triangle over three new vertices, mapping indices 7, 8, 9.
    Triangle& addTriangle(const Pos& a, const Pos& b, const Pos& c, std::uint32_t material) {
        const int v = group->vertices.size();
        group->vertices.push(a);
        group->vertices.push(b);
        group->vertices.push(c);
        const int n = group->normals.size();
        group->normals.push(normalize(cross(b - a, c - a)));
        auto* t = new Triangle(v, v + 1, v + 2, n, n, n, 7, 8, 9, false, false, false);
        t->materialIndex = material;
        group->primitives.push(t);
        return *t;
    }

    std::unique_ptr<Abstract::Light> create(const Abstract::Primitive& p) const {
        return std::unique_ptr<Abstract::Light>(
            LightFactory(settings).createLight(p, *instance, scene));
    }

    SettingsStore settings;
    Scene scene;
    SceneGeometryGroup* group = new SceneGeometryGroup();
    SceneInstance* instance = new SceneInstance();
};

// The axis-length test: lengths within 0.0001 keep a sphere, 0.001 apart make it deformed, as do
// perpendicularity lost to a shear or a single squashed motion sample.
TEST_F(LightFactoryTest, SpheresBecomeSphereOrDeformedSphereLights) {
    struct Case {
        const char* name;
        AffineTm tm;
        bool deformed;
    } cases[] = {
        {"uniform scale", scaled(2, 2, 2, Dir(1, 2, 3)), false},
        {"lengths 0.00005 apart", scaled(1, 1, 1.00005f), false},
        {"mirrored", scaled(-1.5f, 1.5f, 1.5f), false},
        {"lengths 0.001 apart", scaled(1, 1, 1.001f), true},
        {"squashed", scaled(1, 0.3f, 2), true},
        {"sheared, equal lengths", AffineTm(1, 0.6f, 0, 0, 0, 0.8f, 0, 0, 0, 0, 1, 0), true},
    };
    const std::uint32_t m = addMaterial(emitting(XYZ(2.f, 4.f, 6.f), XYZ(0.5f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto light = create(addSphere(c.tm, m));
        if (c.deformed) {
            auto* deformed = dynamic_cast<DeformedSphereLight*>(light.get());
            ASSERT_NE(deformed, nullptr);
            EXPECT_EQ(deformed->color.at(0.f), XYZ(1.f, 2.f, 3.f));
        } else {
            auto* sphere = dynamic_cast<SphereLight*>(light.get());
            ASSERT_NE(sphere, nullptr);
            EXPECT_EQ(sphere->color.at(0.f), XYZ(1.f, 2.f, 3.f));  // emission x opacity
            EXPECT_NEAR(sphere->radius.at(0.f), std::abs(c.tm(0, 0)), 1e-4f);
            EXPECT_EQ(sphere->center.at(0.f), Pos(c.tm(0, 3), c.tm(1, 3), c.tm(2, 3)));
        }
    }
}

// Motion blur: the instance's samples are composed with the sphere's transform; one squashed
// sample is enough for a deformed light.
TEST_F(LightFactoryTest, MotionBlurredSpheres) {
    const std::uint32_t m = addMaterial(emitting(XYZ(1.f)));
    const Sphere& sphere = addSphere(scaled(0.5f, 0.5f, 0.5f), m);
    instance->tmCount = 2;
    instance->tms = {scaled(2, 2, 2, Dir(0, 0, 0)), scaled(2, 2, 2, Dir(10, 0, 0))};
    {
        const auto light = create(sphere);
        auto* s = dynamic_cast<SphereLight*>(light.get());
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->center.at(0.5f).x, 5.f, 1e-5f);
        EXPECT_NEAR(s->radius.at(0.5f), 1.f, 1e-5f);
    }
    instance->tms[1] = scaled(2, 2, 2.01f, Dir(10, 0, 0));
    const auto light = create(sphere);
    auto* deformed = dynamic_cast<DeformedSphereLight*>(light.get());
    ASSERT_NE(deformed, nullptr);
    EXPECT_EQ(deformed->transform.count(), 2);
}

// Triangles: directionality 0 takes the area method setting, any other value method 0; the
// corners are placed by the instance.
TEST_F(LightFactoryTest, TrianglesTakeTheMethodByDirectionality) {
    struct Case {
        int setting;
        float directionality;
        int method;
    } cases[] = {{1, 0.f, 1}, {0, 0.f, 0}, {1, 2.f, 0}, {0, 0.5f, 0}};
    instance->tm = scaled(2, 2, 2, Dir(0, 0, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", k " << c.directionality);
        settings.set(PropertyId::LIGHTS_AREA_METHOD, PropertyValue::ofInt(c.setting));
        const std::uint32_t m = addMaterial(emitting(XYZ(3.f), XYZ(1.f), c.directionality));
        const auto light = create(addTriangle(Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), m));
        auto* t = dynamic_cast<TriangleLight*>(light.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(dynamic_cast<TriangleTexLight*>(light.get()), nullptr);
        EXPECT_EQ(t->samplingMethod, c.method);
        EXPECT_EQ(t->directionality, c.directionality);
        EXPECT_EQ(t->vertices[1].at(0.f), Pos(2, 0, 1));
        EXPECT_FLOAT_EQ(t->getPower(), 3.f * 2.f);
    }
}

// A motion-blurred instance gives animated corners.
TEST_F(LightFactoryTest, MotionBlurredTriangles) {
    const std::uint32_t m = addMaterial(emitting(XYZ(1.f)));
    const Triangle& tri = addTriangle(Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), m);
    instance->tmCount = 3;
    instance->tms = {scaled(1, 1, 1), scaled(1, 1, 1, Dir(0, 0, 2)), scaled(1, 1, 1, Dir(0, 0, 4))};
    const auto light = create(tri);
    auto* t = dynamic_cast<TriangleLight*>(light.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->vertices[0].count(), 3);
    EXPECT_NEAR(t->geometryAt(0.75f).a.z, 3.f, 1e-4f);
}

// Mapped emission: emission x opacity baked at a resolution from the setting and the triangle's
// size relative to the scene (no camera here), the maps seeing world hits and mapping indices.
TEST_F(LightFactoryTest, TexturedEmissionIsBaked) {
    PositionMap map;
    NativeMtlData data = emitting(XYZ(1.f), XYZ(0.5f));
    data.emission = ColorOrMap<XYZ>(XYZ(1.f), 1.f, &map);
    const std::uint32_t m = addMaterial(data);
    ASSERT_EQ(scene.materials[int(m)]->emissionType(), Abstract::EmissionType::TEXTURED);
    const Pos a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    const Triangle& tri = addTriangle(a, b, c, m);
    struct Case {
        float diagonal, resolution;
        int n;
    } cases[] = {
        {1000.f, 0.3f, 2},  // size 5.66: 0.3 x 5.66 + 0.5 = 2.2
        {100.f, 0.3f, 17},  // size 56.6
        {100.f, 1.f, 57},   //
        {0.f, 0.3f, 2},     // no scene size: the smallest texture
        {1.f, 0.3f, 100},   // clamped
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.diagonal << " " << cs.resolution);
        scene.sceneDiagonal = cs.diagonal;
        settings.set(PropertyId::LIGHTS_TEXTURED_RESOLUTION, PropertyValue::ofFloat(cs.resolution));
        const auto light = create(tri);
        auto* tex = dynamic_cast<TriangleTexLight*>(light.get());
        ASSERT_NE(tex, nullptr);
        ASSERT_EQ(tex->resolution(), cs.n);
        EXPECT_EQ(map.seenMapIndex, 8u);
        // Texel (i, j) is the mean of x over its 2 x 2 sub-points, times the opacity 0.5.
        const int n = cs.n;
        for (int j : {0, n / 2, n - 1}) {
            for (int i : {0, n - 1}) {
                double x = 0.0;
                for (int s = 0; s < 4; ++s) {
                    const Vector2 sq((i + 0.25f + 0.5f * (s & 1)) / n,
                                     (j + 0.25f + 0.5f * (s >> 1)) / n);
                    x += Warps::squareToTriangle(a, b - a, c - a, sq).x;
                }
                EXPECT_NEAR(tex->texture(i, j).x, 0.5 * x / 4.0, 1e-5);
            }
        }
    }
}

// What cannot emit stops scene preparation at the documented location.
TEST_F(LightFactoryTest, PrimitivesThatCannotEmitThrow) {
    const std::uint32_t dark = addMaterial(emitting(XYZ::BLACK));
    const std::uint32_t clear = addMaterial(emitting(XYZ(1.f), XYZ::BLACK));
    const std::uint32_t bright = addMaterial(emitting(XYZ(1.f)));
    scene.push(std::make_unique<PlainMaterial>());
    instance->materials.push(scene.materials[scene.materials.size() - 1]);
    const std::uint32_t plain = std::uint32_t(instance->materials.size() - 1);

    auto* fractal = new VolumeFractal(VolumeFractal::Params());
    fractal->materialIndex = bright;
    group->primitives.push(fractal);
    const Triangle& darkTri = addTriangle(Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), dark);
    const Sphere& clearSphere = addSphere(AffineTm::IDENTITY, clear);
    const Sphere& plainSphere = addSphere(AffineTm::IDENTITY, plain);
    const Sphere& noMaterial = addSphere(AffineTm::IDENTITY, 99);
    for (const Abstract::Primitive* p : {static_cast<const Abstract::Primitive*>(fractal),
                                         static_cast<const Abstract::Primitive*>(&darkTri),
                                         static_cast<const Abstract::Primitive*>(&clearSphere),
                                         static_cast<const Abstract::Primitive*>(&plainSphere),
                                         static_cast<const Abstract::Primitive*>(&noMaterial)}) {
        EXPECT_EQ(todoMessage([&] { create(*p); }), CANNOT_EMIT);
    }
}

}  // namespace
