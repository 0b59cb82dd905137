#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "components/gi/Integrator.h"
#include "core/StatCounters.h"
#include "core/Stats.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "tests/support/RenderFixture.h"

namespace {

// Furnace scenes: uniform white light from every direction, so that the exact answer is known.
class FurnaceTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        scene.environment = ColorOrMap<XYZ>(environment);
    }

    // Mean beauty over the centre 2 x 2 pixels.
    Rgb centre(int samples) {
        Rgb sum;
        for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y)
            for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x) sum += renderPixel(x, y, samples);
        return sum * 0.25f;
    }

    const XYZ environment{1.f, 1.f, 1.f};
};

// Clear glass of index 1.5 that absorbs nothing: Fresnel reflection and refraction, white.
NativeMtlData losslessGlass() {
    NativeMtlData glass;
    glass.reflect.setValue(XYZ(1.f));
    glass.reflectFresnel.setValue(0.5f);
    glass.refract.setValue(XYZ(1.f));
    glass.refractIor.setValue(0.5f);
    return glass;
}

void expectNear(const Rgb& got, const Rgb& want, float relative) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], relative * std::fabs(want[c])) << "channel " << c;
    }
}

}  // namespace

// A convex diffuse object inside a uniform environment reflects albedo x environment, whatever
// the direct-lighting mode: light sampling, BSDF sampling and their MIS combination must all
// add up to the same radiance (a white-furnace test of the whole estimator).
TEST_F(FurnaceTest, ConvexDiffuseObjectReflectsAlbedoTimesEnvironment) {
    struct Case {
        float albedo;
        int directMode;
    } cases[] = {{1.f, 2}, {0.8f, 2}, {0.8f, 0}, {0.8f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "albedo " << c.albedo << " mode " << c.directMode);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, c.directMode);
        setInt(PropertyId::PATHTRACING_SAMPLES, 8);
        addSphere(Pos(0.f, 0.f, -4.f), 1.f, addDiffuse(XYZ(c.albedo)));
        begin();
        // 1024 samples x 4 pixels: the light-sampling-only mode, the noisiest, has a standard
        // error below 1% here; 3.5% is more than four of them.
        expectNear(centre(1024), xyzToRgb(environment * c.albedo), 0.035f);
        // The background shows the environment itself and is transparent.
        expectNear(renderPixel(0, 0, 1), xyzToRgb(environment), 1e-5f);
        EXPECT_NEAR(frameBuffer.linearValue(FrameBuffer::ALPHA, 0, 0).r, 0.f, 1e-6f);
        EXPECT_NEAR(frameBuffer.linearValue(FrameBuffer::ALPHA, SIZE / 2, SIZE / 2).r, 1.f, 1e-6f);
        endRender();
        clearScene();
    }
}

// The same furnace under a constant environment given as an image: the tabulating samplers
// (fast and precise) and their MIS with BSDF samples reflect albedo x environment exactly as the
// uniform sampler of a constant colour does.
TEST_F(FurnaceTest, MappedConstantEnvironmentIsAFurnaceForEverySampler) {
    struct Case {
        int solver;
        int directMode;
    } cases[] = {{0, 2}, {1, 2}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enviroSolver " << c.solver << " mode " << c.directMode);
        setInt(PropertyId::ENVIRO_SOLVER, c.solver);
        setInt(PropertyId::LIGHTS_ENV_RESOLUTION, 50);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, c.directMode);
        setInt(PropertyId::PATHTRACING_SAMPLES, 8);
        EnvironmentMap* map = scene.push(
            std::make_unique<EnvironmentMap>(Rarazo::Bitmap<XYZ>(16, 8, environment), 30.f, 1.f));
        scene.environment = ColorOrMap<XYZ>(XYZ::BLACK, 1.f, map);
        addSphere(Pos(0.f, 0.f, -4.f), 1.f, addDiffuse(XYZ(0.8f)));
        begin();
        expectNear(centre(1024), xyzToRgb(environment * 0.8f), 0.035f);
        expectNear(renderPixel(0, 0, 1), xyzToRgb(environment), 1e-4f);
        endRender();
        clearScene();
    }
}

// Glass that absorbs nothing, in a furnace, shows the environment: every path through it leaves
// it again, reflected or refracted, and sees the same radiance; the radiance scaling of the two
// refractions cancels, and the share of the effort each specular direction takes (the paths'
// multipliers, which steer the roulette) weighs nothing in the estimate. Index 1.5 with Fresnel
// reflection, and index 1 (nothing bends); an analytic sphere, and a box of triangles, which rays
// inside leave through the back faces of triangles other than the one they entered by.
TEST_F(FurnaceTest, LosslessGlassShowsTheEnvironment) {
    NativeMtlData indexMatched;
    indexMatched.refract.setValue(XYZ(1.f));
    const NativeMtlData glasses[] = {losslessGlass(), indexMatched};
    for (const bool box : {false, true}) {
        for (const NativeMtlData& glass : glasses) {
            SCOPED_TRACE(testing::Message()
                         << (box ? "box" : "sphere") << ", index " << glass.refractIor.value + 1.f);
            setInt(PropertyId::PATHTRACING_SAMPLES, 1);
            if (box) {
                addBox(Pos(-1.1f, -1.2f, -5.3f), Pos(1.3f, 1.f, -2.7f), addMaterial(glass));
            } else {
                addSphere(Pos(0.13f, -0.07f, -4.f), 1.3f, addMaterial(glass));
            }
            begin();
            const Rgb want = xyzToRgb(environment);
            for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y) {
                for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x) {
                    const Estimate e = estimatePixel(x, y, 1024);
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_NEAR(e.mean[c], want[c], 4.5f * e.standardError[c] + 1e-4f)
                            << "pixel " << x << ", " << y << " channel " << c;
                    }
                }
            }
            endRender();
            clearScene();
        }
    }
}

// An integrating sphere: a diffuse spherical cavity of albedo rho with a port of area fraction f
// open to a uniform environment L. Every point of a sphere's inner wall sees every other wall
// patch with the same cosine-weighted factor (its area over the sphere's), so the wall radiance
// solves L_w = rho (f L + (1 - f) L_w): L_w = rho f L / (1 - rho (1 - f)). Converging to it
// checks the whole interreflection series, light sampling through the port and the MIS of
// emitters found by BSDF rays.
TEST_F(FurnaceTest, IntegratingSphereConvergesToTheInterreflectionSeries) {
    setInt(PropertyId::PATHTRACING_SAMPLES, 1);
    setInt(PropertyId::RAYCASTER_MAX_DEPTH, 20);  // the series' remainder is (3/8)^20 here
    const float rho = 0.5f;
    const std::uint32_t wall = addDiffuse(XYZ(rho));
    // Port: the cap within 60 degrees of +y, f = (1 - cos 60 deg) / 2. The camera at the centre
    // looks down -z at the side wall, away from the port and from the pole at -y, where many
    // thin triangles meet in one vertex.
    const int rings = 48, segments = 96;
    const float capTheta = 3.14159265f / 3.f;
    auto point = [&](int i, int j) {
        if (i == rings) return Pos(0.f, -1.f, 0.f);
        const float theta = capTheta + (3.14159265f - capTheta) * float(i) / float(rings);
        const float phi = 6.2831853f * float(j) / float(segments);
        return Pos(std::sin(theta) * std::cos(phi), std::cos(theta),
                   std::sin(theta) * std::sin(phi));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const Pos a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                      d = point(i, j + 1);
            // Wound so that the normals face the centre, where the rays come from.
            if (i + 1 < rings) addTriangle(a, b, c, wall);
            addTriangle(a, c, d, wall);
        }
    }
    begin();
    const float f = (1.f - std::cos(capTheta)) * 0.5f;
    const float expected = rho * f / (1.f - rho * (1.f - f));
    expectNear(centre(1024), xyzToRgb(environment * expected), 0.04f);
}

namespace {

// An open scene lit by an area light: a floor, a box standing on it and a quad emitter facing
// the floor just outside the view. The parameter is the constant environment (black: paths end
// by escaping), which direct estimates that weigh BSDF hits leave to the BSDF samples.
class AreaLightTest : public RenderFixture, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        scene.environment = ColorOrMap<XYZ>(XYZ(GetParam()));
        setInt(PropertyId::PATHTRACING_SAMPLES, 4);
        addFloorBoxAndAreaLight();
    }
};

}  // namespace

// Light samples alone (mode 0), emitters found by BSDF rays alone (mode 1) and both weighed by
// the power heuristic (mode 2) are three unbiased estimators of the same image. Rendered with
// independent seeds, each 2 x 2 block of pixels and the whole image must agree within their
// standard errors. Weights that do not sum to one over the strategies, or a light pdf that
// differs from the density the light samples with, show far beyond the noise.
TEST_P(AreaLightTest, DirectModesConvergeToTheSameImage) {
    constexpr int BLOCK = 2, BLOCKS = SIZE / BLOCK;
    struct Mode {
        int directMode;
        int samples;  // per pixel; emitter hits alone are the noisiest by far
    } modes[] = {{2, 1024}, {0, 1024}, {1, 2048}};  // the first is the reference
    BlockEstimate blocks[3];
    for (int m = 0; m < 3; ++m) {
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, modes[m].directMode);
        setInt(PropertyId::RANDOM_SEED, 1000 + m);
        begin();
        blocks[m] = estimateBlocks(BLOCK, modes[m].samples);
        endRender();
    }
    ASSERT_GT(blocks[0].imageMean, 0.05);  // the light does reach the scene
    for (int m = 1; m < 3; ++m) {
        SCOPED_TRACE(testing::Message() << "directMode " << modes[m].directMode
                                        << " against directMode " << modes[0].directMode);
        const BlockEstimate& a = blocks[m];
        const BlockEstimate& b = blocks[0];
        EXPECT_NEAR(a.imageMean, b.imageMean, 4.0 * std::hypot(a.imageError, b.imageError));
        // 4.5 standard errors keep the 2 x 16 block comparisons of correct estimators below a
        // 0.1% chance of a false alarm together. A block lit only by paths of three bounces and
        // more (the box's shadow) can see no light hit at all in mode 1, which then reports 0 with
        // no spread: blocks are not compared below a thousandth of the image's brightness.
        for (int k = 0; k < BLOCKS * BLOCKS; ++k) {
            EXPECT_NEAR(a.mean[std::size_t(k)], b.mean[std::size_t(k)],
                        4.5 * std::hypot(a.error[std::size_t(k)], b.error[std::size_t(k)]) +
                            1e-3 * b.imageMean)
                << "block " << k % BLOCKS << ", " << k / BLOCKS;
        }
    }
}

// A sample traced after the host aborted may have been cut short (a ray march gives up with a
// miss): it never reaches the picture.
TEST_P(AreaLightTest, SamplesTracedAfterAnAbortAreNotAccumulated) {
    begin();
    const int x = SIZE / 2, y = SIZE / 2;
    context.abort = true;
    renderPixel(x, y, 4);
    EXPECT_EQ(frameBuffer.linearValue(FrameBuffer::ALPHA, x, y).r, 0.f);
    context.abort = false;
    renderPixel(x, y, 4);
    EXPECT_EQ(frameBuffer.linearValue(FrameBuffer::ALPHA, x, y).r, 1.f) << "the floor is hit";
}

INSTANTIATE_TEST_SUITE_P(Environment, AreaLightTest, ::testing::Values(0.f, 0.3f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return info.param > 0.f ? std::string("Uniform") : "Black";
                         });

// A constant environment is found as well by BSDF samples as by any light sampling, so an
// estimate that weighs BSDF hits (mode 2) traces no shadow rays for it, while estimates of light
// samples alone (mode 0, and the direct-light-only solver) still do and see it in full: a convex
// diffuse object under it reflects albedo x environment.
TEST_F(FurnaceTest, ConstantEnvironmentIsLeftToBsdfSamplesWhenTheirHitsCount) {
    struct Case {
        int directMode;
        int primarySolver;  // 0: direct light alone
        bool shadowRays;
    } cases[] = {{2, 1, false}, {0, 1, true}, {2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.directMode << " solver " << c.primarySolver);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, c.directMode);
        setInt(PropertyId::GI_PRIMARY_SOLVER, c.primarySolver);
        setInt(PropertyId::PATHTRACING_SAMPLES, 4);
        addSphere(Pos(0.f, 0.f, -4.f), 1.f, addDiffuse(XYZ(0.5f)));
        begin();
        const std::uint64_t before = globalStats.sum(STAT_SHADOW_RAYS);
        expectNear(centre(512), xyzToRgb(environment * 0.5f), 0.035f);
        EXPECT_EQ(globalStats.sum(STAT_SHADOW_RAYS) > before, c.shadowRays);
        endRender();
        clearScene();
    }
}

namespace {

class ClearGlassTraceTest : public RenderFixture {
protected:
    // A context ready to trace from `parent` (null: from the camera).
    Rarazo::ShadeContext child(const Rarazo::ShadeContext* parent) {
        Rarazo::ShadeContext c;
        c.parent = parent;
        c.depth = parent ? parent->depth + 1 : 0;
        c.rayKind = parent ? Rarazo::RayKind::REFRACTED : Rarazo::RayKind::DIFFUSE;
        c.time = 0.5f;
        c.session = &session();
        return c;
    }
};

}  // namespace

// A ray that refracts into a sphere starts on its surface, on either side of it as rounding
// has it, so the sphere alone cannot tell that the ray starts inside and turn the normal of the
// far side towards it. The integrator does, for every ray that meets the back of the primitive
// it left; glass would otherwise take the exit for a grazing total reflection.
TEST_F(ClearGlassTraceTest, TheFarSideOfASphereARayEntersFacesTheRay) {
    addSphere(Pos(0.13f, -0.07f, -4.f), 1.3f, addMaterial(losslessGlass()));
    begin();
    const Integrator& integrator = *session().integrator;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.f, 1.f);
    int exits = 0, facingAway = 0, facingAwayAlone = 0;
    for (int i = 0; i < 2000; ++i) {
        Rarazo::ShadeContext entry = child(nullptr);
        const Pos target(0.13f + 1.2f * uniform(random), -0.07f + 1.2f * uniform(random), -4.f);
        if (!integrator.trace(spawnRay(Pos(0.f, 0.f, 0.f), target - Pos(0.f, 0.f, 0.f), 0.f),
                              entry)) {
            continue;
        }
        ASSERT_LT(dot(entry.N, entry.d), 0.f);
        // Inwards, anywhere within 80 degrees of the inward normal.
        Dir inward;
        do {
            inward = Dir(uniform(random), uniform(random), uniform(random));
        } while (!(lengthSqr(inward) <= 1.f && -dot(inward, entry.N) > 0.18f * length(inward)));
        const LimitedRay ray = spawnRay(entry.position(), inward, session().rayEpsilon());
        Rarazo::ShadeContext exit = child(&entry);
        ASSERT_TRUE(integrator.trace(ray, exit));
        ASSERT_EQ(exit.primitive, entry.primitive);
        ++exits;
        if (!(dot(exit.hit.geometricNormal, exit.d) < 0.f) || !(dot(exit.N, exit.d) < 0.f)) {
            ++facingAway;
        }
        // The same ray traced without its parent: the sphere's own orientation.
        Rarazo::ShadeContext alone = child(nullptr);
        alone.depth = 1;
        ASSERT_TRUE(integrator.trace(ray, alone));
        if (dot(alone.hit.geometricNormal, alone.d) > 0.f) ++facingAwayAlone;
    }
    EXPECT_GT(exits, 1000);
    EXPECT_EQ(facingAway, 0);
    // The case arises: traced without their parent, many of the same rays meet an outward normal.
    EXPECT_GT(facingAwayAlone, exits / 10);
}

// A path inside clear glass that keeps reflecting most of its light (grazing angles) must not
// branch at every bounce: each specular direction takes its share of the vertex's effort, so
// the rays traced per camera sample stay few even where the glass reflects nearly everything.
TEST_F(ClearGlassTraceTest, GrazingPathsInsideGlassTraceFewRays) {
    setInt(PropertyId::PATHTRACING_SAMPLES, 1);
    // Deep enough to show a doubling per bounce, shallow enough to end if it does.
    setInt(PropertyId::RAYCASTER_MAX_DEPTH, 16);
    addSphere(Pos(0.f, 0.f, -4.f), 1.f, addMaterial(losslessGlass()));
    scene.environment = ColorOrMap<XYZ>(XYZ(1.f));
    begin();
    const Integrator& integrator = *session().integrator;
    // Image positions along the middle row whose camera rays meet the sphere within 6 degrees
    // of grazing, where Fresnel reflection exceeds a half (and inside, by the sphere's symmetry,
    // at every bounce).
    std::vector<Vector2> grazing;
    for (int k = 0; k < SIZE * 1024 && grazing.size() < 16; ++k) {
        const Vector2 position(float(k) / 1024.f, float(SIZE) / 2.f);
        const float time = 0.5f;
        const Vector2 lens(0.5f, 0.5f);
        XYZ weight;
        LimitedRay ray;
        session().camera->generateRays(&time, &position, &lens, 1, &weight, &ray);
        Rarazo::ShadeContext hit = child(nullptr);
        if (integrator.trace(ray, hit) && -dot(hit.N, hit.d) < 0.1f) grazing.push_back(position);
    }
    ASSERT_GE(grazing.size(), 4u);
    Abstract::PixelSampler& sampler = *session().pixelSampler->getPixelSampler(0, SIZE / 2);
    const std::uint64_t before = globalStats.sum(STAT_RAYS);
    constexpr int SAMPLES = 64;
    for (const Vector2& position : grazing) {
        for (int i = 0; i < SAMPLES; ++i) {
            integrator.renderSample(0, sampler, position);
            sampler.nextSample();
        }
    }
    const double perSample =
        double(globalStats.sum(STAT_RAYS) - before) / double(grazing.size() * SAMPLES);
    EXPECT_LT(perSample, 12.0);
}
