#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <typeinfo>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/AbstractImageFilter.h"
#include "components/AbstractRandomSampler.h"
#include "components/AbstractRenderer.h"
#include "components/AbstractSampler.h"
#include "components/BucketRenderer.h"
#include "components/CameraData.h"
#include "components/ProgressiveRenderer.h"
#include "components/cameras/OrthogonalCamera.h"
#include "components/cameras/PerspectiveCamera.h"
#include "components/directLighting/AbstractDirectLightingSolver.h"
#include "components/directLighting/CombinedDirectSolver.h"
#include "components/directLighting/LightTreeSolver.h"
#include "components/gi/AbstractGiSolver.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/particles/LightTracerRenderer.h"
#include "components/particles/PathtracingRenderer.h"
#include "components/particles/PpmRenderer.h"
#include "components/particles/VcmRenderer.h"
#include "components/particles/VplRenderer.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "host/SettingsStore.h"
#include "misc/platform/Memory.h"
#include "scene/geometry/AbstractStructureBuilder.h"
#include "scene/geometry/NaiveStructureBuilder.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/lights/AbstractEnviroLight.h"
#include "scene/lights/EnviroLight.h"
#include "scene/materials/maps/TextureMap.h"
#include "tests/support/TodoMessage.h"

namespace {

class ComponentsFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        context.scene = &scene;
        context.settings = &settings;
        sessionStorage = std::make_unique<RenderSession>(&context);
    }

    // Sets `id` to `value`, runs `create` and returns the TODO text it throws.
    std::string todoFor(int id, int value, const std::function<void()>& create) {
        settings.set(id, PropertyValue::ofInt(value));
        return todoMessage(create);
    }

    Scene scene;
    SettingsStore settings;
    Context context;
    std::unique_ptr<RenderSession> sessionStorage;
    RenderSession& session() { return *sessionStorage; }
};

struct FactoryCase {
    const char* operation;
    int property;
    std::vector<int> values;  // every documented value, plus one without a branch
    int line;
};

// Every operation refuses the components this build does not have yet at its documented
// location; values without a branch give the same location.
TEST_F(ComponentsFactoryTest, UnsupportedValuesThrowAtTheirDocumentedLocation) {
    using F = ComponentsFactory;
    const std::map<std::string, std::function<void()>> ops = {
        {"primary", [&] { F::createPrimaryGiSolver(session()); }},
        {"secondary", [&] { F::createSecondaryGiSolver(session()); }},
        {"structure", [&] { F::createStructureBuilder(session(), 1000); }},
        {"renderer", [&] { F::createRenderer(session()); }},
        {"aaSampler", [&] { F::createAaSampler(session()); }},
        {"imageFilter", [&] { F::createImageFilter(settings); }},
        {"enviro",
         [&] {
             // Only a mapped environment is tabulated by the chosen sampler.
             TextureMap map(Rarazo::Bitmap<XYZ>(1, 1, XYZ(1.f)), 0);
             scene.environment = ColorOrMap<XYZ>(XYZ::BLACK, 1.f, &map);
             struct Reset {
                 Scene& scene;
                 ~Reset() { scene.environment = ColorOrMap<XYZ>(); }
             } reset{scene};
             F::createEnviroLight(session());
         }},
        {"random", [&] { F::createRandomSampler(session()); }},
    };
    const FactoryCase cases[] = {
        {"primary", PropertyId::GI_PRIMARY_SOLVER, {5, -1}, 70},
        {"secondary", PropertyId::GI_SECONDARY_SOLVER, {5}, 88},
        {"structure", PropertyId::ACCELERATION_STRUCTURE, {6, -1}, 133},
        {"renderer", PropertyId::RENDERER, {7, -1}, 155},
        {"aaSampler", PropertyId::AA_SAMPLER, {1, -1}, 164},
        {"imageFilter", PropertyId::IMAGE_FILTER, {7, -1}, 185},
        {"enviro", PropertyId::ENVIRO_SOLVER, {2, -1}, 210},
        {"random", PropertyId::RANDOM_SAMPLER, {9, -1}, 236},
    };
    for (const FactoryCase& c : cases) {
        for (int value : c.values) {
            EXPECT_EQ(todoFor(c.property, value, ops.at(c.operation)),
                      "STOP@core/ComponentsFactory(" + std::to_string(c.line) + ")")
                << c.operation << " = " << value;
        }
    }
}

// A constant environment (no map, or a map without weight) needs no tabulation: the uniform
// sampler serves it whatever enviroSolver says.
TEST_F(ComponentsFactoryTest, ConstantEnvironmentGetsTheUniformSampler) {
    TextureMap map(Rarazo::Bitmap<XYZ>(1, 1, XYZ(1.f)), 0);
    const ColorOrMap<XYZ> environments[] = {ColorOrMap<XYZ>(XYZ(0.5f)),
                                            ColorOrMap<XYZ>(XYZ(0.5f), 1e-7f, &map)};
    for (const ColorOrMap<XYZ>& environment : environments) {
        for (int value : {0, 1, 2}) {
            scene.environment = environment;
            settings.set(PropertyId::ENVIRO_SOLVER, PropertyValue::ofInt(value));
            std::unique_ptr<Abstract::EnviroLight> light(
                ComponentsFactory::createEnviroLight(session()));
            EXPECT_NE(dynamic_cast<EnviroLight<UniformSampler>*>(light.get()), nullptr) << value;
            EXPECT_TRUE(light->isInfinite());
        }
    }
}

// A mapped environment is tabulated at lights.env.resolution and sampled by the sampler
// enviroSolver names; the sun record makes a sun light only when it is on and lights the scene.
TEST_F(ComponentsFactoryTest, MappedEnvironmentAndSunFollowTheSettings) {
    TextureMap map(Rarazo::Bitmap<XYZ>(4, 2, XYZ(1.f)), 0);
    scene.environment = ColorOrMap<XYZ>(XYZ::BLACK, 1.f, &map);
    settings.set(PropertyId::LIGHTS_ENV_RESOLUTION, PropertyValue::ofInt(20));
    settings.set(PropertyId::ENVIRO_SOLVER, PropertyValue::ofInt(0));
    std::unique_ptr<Abstract::EnviroLight> fast = ComponentsFactory::createEnviroLight(session());
    const auto* f = dynamic_cast<EnviroLight<FastSampler>*>(fast.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->directions().patches().size(), 1u) << "a constant map is one rectangle";
    settings.set(PropertyId::ENVIRO_SOLVER, PropertyValue::ofInt(1));
    std::unique_ptr<Abstract::EnviroLight> precise =
        ComponentsFactory::createEnviroLight(session());
    const auto* p = dynamic_cast<EnviroLight<PreciseSampler>*>(precise.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->directions().tabulated().width(), 28);   // (int)(20 * 1.41)
    EXPECT_EQ(p->directions().tabulated().height(), 14);  // (int)(20 * 0.7092199)
    scene.environment = ColorOrMap<XYZ>();

    for (const bool lights : {false, true}) {
        scene.sun.flags[Scene::Sun::ENABLED] = true;
        scene.sun.flags[Scene::Sun::LIGHTS] = lights;
        std::unique_ptr<Abstract::EnviroLight> sun = ComponentsFactory::createSunLight(session());
        EXPECT_EQ(dynamic_cast<EnviroLight<SunSampler>*>(sun.get()) != nullptr, lights);
    }
    scene.sun.flags[Scene::Sun::TEXTURED] = true;
    scene.sun.texture = Rarazo::Bitmap<XYZ>(8, 8, XYZ(1.f));
    std::unique_ptr<Abstract::EnviroLight> textured = ComponentsFactory::createSunLight(session());
    EXPECT_NE(dynamic_cast<EnviroLight<TexturedSunSampler>*>(textured.get()), nullptr);
    scene.sun = Scene::Sun();
}

// A table resolution whose table would not fit in memory is refused by name before anything
// is allocated (the largest one the settings accept asks for about 240 GB).
TEST_F(ComponentsFactoryTest, EnvironmentTableBeyondMemoryIsRefused) {
    TextureMap map(Rarazo::Bitmap<XYZ>(4, 2, XYZ(1.f)), 0);
    scene.environment = ColorOrMap<XYZ>(XYZ::BLACK, 1.f, &map);
    settings.set(PropertyId::LIGHTS_ENV_RESOLUTION, PropertyValue::ofInt(100000));
    const double needed = EnviroTable::bytesFor(EnviroTable::sizeFor(100000));
    ASSERT_GT(Platform::physicalMemoryBytes(), 0.0);
    ASSERT_GT(needed, Platform::physicalMemoryBytes()) << "a machine this large needs a new case";
    try {
        ComponentsFactory::createEnviroLight(session());
        ADD_FAILURE() << "the table was built";
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_NE(e.getMessage().find("lights.env.resolution 100000"), std::string::npos)
            << e.getMessage();
    }
    scene.environment = ColorOrMap<XYZ>();
}

// Below 16 primitives in the first group no hierarchy pays off, whatever the setting says.
TEST_F(ComponentsFactoryTest, StructureBuilderFollowsTheSettingAndTheGroupSize) {
    struct Case {
        int value;
        int primitives;
        const std::type_info& expected;
    };
    const Case cases[] = {
        {0, 1000, typeid(NaiveStructureBuilder)}, {1, 1000, typeid(SahBvhBuilder)},
        {1, 16, typeid(SahBvhBuilder)},           {1, 15, typeid(NaiveStructureBuilder)},
        {1, 0, typeid(NaiveStructureBuilder)},    {5, 15, typeid(NaiveStructureBuilder)},
        {6, 3, typeid(NaiveStructureBuilder)},    {2, 16, typeid(EmbreeBvhBuilder)},
        {3, 100, typeid(EmbreeBvhBuilder)},       {4, 100, typeid(EmbreeBvhBuilder)},
        {5, 100, typeid(EmbreeBvhBuilder)},
    };
    for (const Case& c : cases) {
        settings.set(PropertyId::ACCELERATION_STRUCTURE, PropertyValue::ofInt(c.value));
        std::unique_ptr<Abstract::StructureBuilder> builder(
            ComponentsFactory::createStructureBuilder(session(), c.primitives));
        EXPECT_EQ(typeid(*builder), c.expected) << c.value << ", " << c.primitives;
    }
}

TEST_F(ComponentsFactoryTest, RendererValuesPickTheirDrivers) {
    struct Case {
        int value;
        const std::type_info& expected;
        bool usesGiSolvers;  ///< the light tracer shades no camera paths
    };
    const Case cases[] = {{0, typeid(BucketRenderer<>), true},
                          {1, typeid(LightTracerRenderer), false},
                          {2, typeid(ProgressiveRenderer<>), true},
                          {3, typeid(VcmRenderer), false},
                          {4, typeid(PathtracingRenderer), true},
                          {5, typeid(VplRenderer), true},
                          {6, typeid(PpmRenderer), false}};
    for (const Case& c : cases) {
        settings.set(PropertyId::RENDERER, PropertyValue::ofInt(c.value));
        std::unique_ptr<Abstract::Renderer> renderer(ComponentsFactory::createRenderer(session()));
        EXPECT_EQ(typeid(*renderer), c.expected) << c.value;
        EXPECT_EQ(renderer->usesGiSolvers(), c.usesGiSolvers) << c.value;
    }
}

// Value 4 is the VPL solver in either role; as the primary solver it serves as its own secondary
// unless gi.secondarySolver names another kind.
TEST_F(ComponentsFactoryTest, GiSolverFourIsTheVplSolverInBothRoles) {
    settings.set(PropertyId::GI_PRIMARY_SOLVER, PropertyValue::ofInt(4));
    for (int secondary : {4, 1}) {
        settings.set(PropertyId::GI_SECONDARY_SOLVER, PropertyValue::ofInt(secondary));
        const std::unique_ptr<Abstract::PrimaryGiSolver> primary =
            ComponentsFactory::createPrimaryGiSolver(session());
        EXPECT_NE(dynamic_cast<VplGiSolver*>(primary.get()), nullptr);
        EXPECT_EQ(primary->needsSecondarySolver(), secondary != 4);
        EXPECT_FALSE(primary->isPathTracing());
    }
    settings.set(PropertyId::GI_SECONDARY_SOLVER, PropertyValue::ofInt(4));
    const std::unique_ptr<Abstract::SecondaryGiSolver> solver =
        ComponentsFactory::createSecondaryGiSolver(session());
    EXPECT_NE(dynamic_cast<VplGiSolver*>(solver.get()), nullptr);
}

TEST_F(ComponentsFactoryTest, DirectSolverZeroIsTheCombinedOneAndOneTheLightTree) {
    const std::pair<int, const std::type_info&> cases[] = {{0, typeid(CombinedDirectSolver)},
                                                           {1, typeid(LightTreeSolver)}};
    for (const auto& [value, expected] : cases) {
        settings.set(PropertyId::DIRECT_LIGHT_SOLVER, PropertyValue::ofInt(value));
        std::unique_ptr<Abstract::DirectLightingSolver> solver =
            ComponentsFactory::createDirectSolver(session());
        EXPECT_EQ(typeid(*solver), expected) << value;
    }
    auto create = [&] { ComponentsFactory::createDirectSolver(session()); };
    EXPECT_EQ(todoFor(PropertyId::DIRECT_LIGHT_SOLVER, 2, create),
              "STOP@core/ComponentsFactory(196)");
}

TEST_F(ComponentsFactoryTest, CameraFollowsTypeDepthOfFieldAndBokeh) {
    struct Case {
        std::uint32_t type;
        bool dof, bokeh, image, noDof;
        const std::type_info& expected;
    };
    const Case cases[] = {
        {CameraData::ORTHOGONAL, true, true, true, false, typeid(OrthogonalCamera)},
        {CameraData::PERSPECTIVE, false, true, true, false, typeid(PerspectiveCamera<NoDof>)},
        {CameraData::PERSPECTIVE, true, false, true, false, typeid(PerspectiveCamera<CircleDof>)},
        {CameraData::PERSPECTIVE, true, true, false, false, typeid(PerspectiveCamera<BokehDof>)},
        {CameraData::PERSPECTIVE, true, true, true, false, typeid(PerspectiveCamera<ImgBokehDof>)},
        {CameraData::PERSPECTIVE, true, true, true, true, typeid(PerspectiveCamera<NoDof>)},
    };
    for (const Case& c : cases) {
        CameraData data;
        data.type = c.type;
        data.dofEnabled = c.dof;
        data.bokehEnabled = c.bokeh;
        if (c.image) data.bokehImage = Rarazo::Bitmap<Rgb>(2, 2, Rgb::WHITE);
        std::unique_ptr<Abstract::Camera> camera(
            ComponentsFactory::getCamera(Pixel(4, 4), Bucket(0, 0, 4, 4), data, c.noDof));
        EXPECT_EQ(typeid(*camera), c.expected) << c.expected.name();
    }
    CameraData unknown;
    unknown.type = 7;
    EXPECT_EQ(todoMessage([&] {
                  ComponentsFactory::getCamera(Pixel(4, 4), Bucket(0, 0, 4, 4), unknown, false);
              }),
              "STOP@core/ComponentsFactory(113)");
}

TEST_F(ComponentsFactoryTest, WrongPropertyTypeThrowsBeforeAnySwitch) {
    settings.set(PropertyId::RENDERER, PropertyValue::ofFloat(2.f));
    try {
        ComponentsFactory::createRenderer(session());
        FAIL();
    } catch (const Exception::PropertyTypeMismatch& e) {
        EXPECT_EQ(e.getMessage(), "Property TODO is float, not int.");
    }
}

}  // namespace
