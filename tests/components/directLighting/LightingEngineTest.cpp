#include <gtest/gtest.h>

#include <cmath>

#include "components/directLighting/LightingEngine.h"
#include "components/gi/AbstractGiSolver.h"
#include "core/ComponentsFactory.h"
#include "tests/support/RenderFixture.h"

namespace {

// A Lambertian plane facing the camera, lit by one light and nothing else: the environment is
// black and a plane cannot see itself, so each pixel shows the reflected direct light alone,
// L = rho / pi * E, whatever the GI solver adds (its paths find only the light and the void).
class AnalyticDirectLightTest : public RenderFixture {
protected:
    static constexpr float PLANE_Z = -3.f;
    static constexpr float RHO = 0.5f;

    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::PATHTRACING_SAMPLES, 4);
    }

    void addPlane() {
        const float e = 20.f;
        addQuad(Pos(-e, -e, PLANE_Z), Pos(e, -e, PLANE_Z), Pos(e, e, PLANE_Z), Pos(-e, e, PLANE_Z),
                addDiffuse(XYZ(RHO)));
    }

    // Where the camera ray through the centre of pixel (x, y) meets the plane.
    Pos planePoint(int x, int y) {
        const LimitedRay ray = cameraRay(x, y);
        return ray.origin + ray.direction * ((PLANE_Z - ray.origin.z) / ray.direction.z);
    }

    // Pixels far apart on the plane: distances and cosines to the lights differ.
    static constexpr int PIXELS[5][2] = {{0, 0}, {7, 0}, {0, 7}, {7, 7}, {3, 4}};
};

// A sphere light of radiance Le, radius r, centre at distance d from the point and entirely above
// its horizon subtends a cone of half-angle asin(r / d); its irradiance is
// E = pi Le sin^2(theta_max) cos(theta) (theta the angle between the normal and the centre), so
// the plane shows rho Le (r / d)^2 cos(theta). Light sampling, BSDF sampling and their MIS
// combination, and the direct-only solver, must all converge to it.
TEST_F(AnalyticDirectLightTest, SphereLightIrradianceIsTheSolidAngleFormula) {
    const Pos centre(0.f, 2.4f, -2.3f);  // 0.7 above the plane, outside the view
    const float radius = 0.5f;
    const float radiance = 10.f;
    struct Case {
        const char* name;
        int primarySolver;
        int directMode;
        int samples;
    } cases[] = {
        {"direct light only", 0, 2, 2048},
        {"path tracing, light samples only", 1, 0, 2048},
        {"path tracing, emitters hit by BSDF rays only", 1, 1, 8192},
        {"path tracing, both under MIS", 1, 2, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInt(PropertyId::GI_PRIMARY_SOLVER, c.primarySolver);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, c.directMode);
        addPlane();
        addSphere(centre, radius, addEmitter(XYZ(radiance)));
        begin();
        for (const auto& px : PIXELS) {
            SCOPED_TRACE(testing::Message() << "pixel " << px[0] << ", " << px[1]);
            const Pos p = planePoint(px[0], px[1]);
            const Dir toCentre = centre - p;
            const float d = length(toCentre);
            ASSERT_GT(toCentre.z, radius);  // the whole sphere above the horizon
            const float cosTheta = toCentre.z / d;
            const Rgb want = xyzToRgb(XYZ(RHO * radiance * (radius / d) * (radius / d) * cosTheta));
            const Estimate got = estimatePixel(px[0], px[1], c.samples);
            for (int ch = 0; ch < 3; ++ch) {
                // Four standard errors of the estimate; the small relative term covers float
                // rounding of a near-deterministic estimate.
                EXPECT_NEAR(got.mean[ch], want[ch], 4.f * got.standardError[ch] + 1e-3f * want[ch])
                    << "channel " << ch << ", standard error " << got.standardError[ch];
            }
        }
        endRender();
        clearScene();
    }
}

// A point light of intensity I (the engine's unit: pi I / d^2 is the irradiance it gives facing
// it at distance d) lights the plane with E = pi I cos(theta) / d^2: the plane shows
// rho I cos(theta) / d^2 exactly, with or without the path tracer, and counted once.
TEST_F(AnalyticDirectLightTest, PointLightFollowsTheInverseSquareCosineLaw) {
    const Pos light(0.6f, 0.9f, -2.f);
    const float intensity = 3.f;
    for (int primarySolver : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "gi.primarySolver " << primarySolver);
        setInt(PropertyId::GI_PRIMARY_SOLVER, primarySolver);
        addPlane();
        addPointLight(light, XYZ(intensity));
        begin();
        for (const auto& px : PIXELS) {
            SCOPED_TRACE(testing::Message() << "pixel " << px[0] << ", " << px[1]);
            const Pos p = planePoint(px[0], px[1]);
            const Dir toLight = light - p;
            const float d2 = dot(toLight, toLight);
            const float cosTheta = toLight.z / std::sqrt(d2);
            const Rgb want = xyzToRgb(XYZ(RHO * intensity * cosTheta / d2));
            const Estimate got = estimatePixel(px[0], px[1], 4);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(got.mean[ch], want[ch], 1e-4f * want[ch]) << "channel " << ch;
            }
        }
        endRender();
        clearScene();
    }
}

}  // namespace

namespace {

using LightingEngineAbortTest = RenderFixture;

}  // namespace

// Making the emitters' lights (a textured emitter bakes its map, and a mesh may have thousands)
// stops when the host aborts: no light is left half made, and the next precomputation makes
// every light.
TEST_F(LightingEngineAbortTest, AbortWhileMakingLightsLeavesNone) {
    const std::uint32_t glow = addEmitter(XYZ(1.f));
    addQuad(Pos(-1, -1, -3), Pos(1, -1, -3), Pos(1, 1, -3), Pos(-1, 1, -3), glow);
    addQuad(Pos(-1, -1, -5), Pos(1, -1, -5), Pos(1, 1, -5), Pos(-1, 1, -5), glow);
    addPointLight(Pos(0, 0, 0), XYZ(1.f));
    PropertyDescriptor::init();
    frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>(),
                       ComponentsFactory::createImageFilter(settings));
    engine.beginSession(&context);
    LightingEngine& lighting = *session().lighting;

    context.abort = true;
    lighting.precomputeLightDistribution(session().lightingSetup(), 0);
    EXPECT_EQ(lighting.lights().size(), 0);
    EXPECT_EQ(lighting.powerDistribution().size(), 0);
    for (const Abstract::Primitive* p : group->primitives) {
        EXPECT_EQ(lighting.lightOf(p, instance), nullptr);
    }

    context.abort = false;
    lighting.precomputeLightDistribution(session().lightingSetup(), 0);
    for (const Abstract::Primitive* p : group->primitives) {
        EXPECT_NE(lighting.lightOf(p, instance), nullptr);
    }
    EXPECT_GE(lighting.lights().size(), 5) << "four triangles and the point light";
    EXPECT_EQ(lighting.deltaLights().size(), 1);
}

// A hit finds the light made from its primitive as its instance places it: two placements of one
// emitting triangle are two lights, a placement that gives the triangle a material without
// emission has none, and a primitive that never emits has none anywhere.
TEST_F(LightingEngineAbortTest, EmittersAreFoundPerPrimitiveAndInstance) {
    const std::uint32_t plain = addDiffuse(XYZ(0.5f));
    const std::uint32_t glow = addEmitter(XYZ(1.f));
    addTriangle(Pos(-1, -1, -3), Pos(1, -1, -3), Pos(1, 1, -3), plain);
    addTriangle(Pos(-1, -1, -4), Pos(1, -1, -4), Pos(1, 1, -4), glow);
    addTriangle(Pos(-1, -1, -5), Pos(1, -1, -5), Pos(1, 1, -5), glow);
    auto* copy = new SceneInstance();
    copy->group = group;
    auto* dark = new SceneInstance();
    dark->group = group;
    for (int m = 0; m < instance->materials.size(); ++m) {
        copy->materials.push(instance->materials[m]);
        dark->materials.push(instance->materials[int(plain)]);
    }
    scene.instances.push(copy);
    scene.instances.push(dark);
    PropertyDescriptor::init();
    frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>(),
                       ComponentsFactory::createImageFilter(settings));
    engine.beginSession(&context);
    LightingEngine& lighting = *session().lighting;
    lighting.precomputeLightDistribution(session().lightingSetup(), 0);

    auto p = [&](int i) -> const Abstract::Primitive* { return group->primitives[i]; };
    for (const SceneInstance* placement : {instance, copy, dark}) {
        EXPECT_EQ(lighting.lightOf(p(0), placement), nullptr);
    }
    EXPECT_EQ(lighting.lightOf(p(1), dark), nullptr);
    EXPECT_EQ(lighting.lightOf(p(2), dark), nullptr);
    const Abstract::Light* seen[4] = {lighting.lightOf(p(1), instance),
                                      lighting.lightOf(p(2), instance),
                                      lighting.lightOf(p(1), copy), lighting.lightOf(p(2), copy)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(seen[i], nullptr) << i;
        for (int j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
    }
    EXPECT_EQ(lighting.lights().size(), 5) << "four emitting placements and the environment";
}

namespace {

// A solver that can play both roles and counts how many of its kind are alive.
class CountedSolver : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    CountedSolver() { ++alive; }
    ~CountedSolver() override { --alive; }
    void computeGi(Rarazo::ShadeContext&, Rarazo::ShadeResult&) const override {}
    int solverTag() const override { return 0; }
    bool needsSecondarySolver() const override { return false; }

    static inline int alive = 0;
};

}  // namespace

// The engine owns what it is handed: a primary without a separate secondary plays both roles and
// is destroyed once; a separate secondary is destroyed with it when the solvers are replaced.
TEST(LightingEngineSolvers, OwnsEachSolverOnceWhateverRolesItPlays) {
    {
        LightingEngine lighting;
        auto both = std::make_unique<CountedSolver>();
        CountedSolver* one = both.get();
        lighting.setGiSolvers(std::move(both), nullptr);
        EXPECT_EQ(lighting.primarySolver(), one);
        EXPECT_EQ(lighting.secondarySolver(), one);

        auto primary = std::make_unique<CountedSolver>();
        auto secondary = std::make_unique<CountedSolver>();
        CountedSolver* first = primary.get();
        CountedSolver* second = secondary.get();
        lighting.setGiSolvers(std::move(primary), std::move(secondary));
        EXPECT_EQ(CountedSolver::alive, 2) << "the solver of both roles went once";
        EXPECT_EQ(lighting.primarySolver(), first);
        EXPECT_EQ(lighting.secondarySolver(), second);

        lighting.setGiSolvers(std::make_unique<CountedSolver>(), nullptr);
        EXPECT_EQ(CountedSolver::alive, 1) << "both replaced solvers went";
    }
    EXPECT_EQ(CountedSolver::alive, 0);
}
