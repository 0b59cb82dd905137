#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/gi/vpl/VplGiSolver.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TodoMessage.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

constexpr float PI_F = 3.14159265f;

class VplSolverTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::GI_PRIMARY_SOLVER, 4);
        setInt(PropertyId::GI_SECONDARY_SOLVER, 4);
    }

    VplGiSolver& solver() {
        auto* vpl = dynamic_cast<VplGiSolver*>(session().lighting->primarySolver());
        EXPECT_NE(vpl, nullptr);
        return *vpl;
    }

    // A closed diffuse cavity of albedo `rho`: a unit sphere around the camera, tessellated
    // finely, its triangles facing the centre.
    std::uint32_t addSphericalCavity(float rho) {
        const std::uint32_t wall = addDiffuse(XYZ(rho));
        const int rings = 32, segments = 64;
        auto point = [&](int i, int j) {
            const float theta = PI_F * float(i) / float(rings);
            const float phi = 2.f * PI_F * float(j) / float(segments);
            return Pos(std::sin(theta) * std::cos(phi), std::cos(theta),
                       std::sin(theta) * std::sin(phi));
        };
        for (int i = 0; i < rings; ++i) {
            for (int j = 0; j < segments; ++j) {
                const Pos a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                          d = point(i, j + 1);
                if (i + 1 < rings) addTriangle(a, b, c, wall);
                if (i > 0) addTriangle(a, c, d, wall);
            }
        }
        return wall;
    }

    // The prepared vertex the camera sees through the centre of pixel (x, y), drawing from
    // `sampler`.
    ShadeContext vertex(int x, int y, Abstract::SampleSource& sampler) {
        ShadeContext ctx;
        ctx.sampler = &sampler;
        ctx.time = 0.5f;
        ctx.session = &session();
        EXPECT_TRUE(session().integrator->trace(cameraRay(x, y), ctx));
        ctx.material->getBsdf()->prepare(ctx);
        ctx.evaluated = true;
        return ctx;
    }

    // The VPLs' light at the vertex of pixel (x, y), the mean of its three channels.
    double gathered(const VplGiSolver& vpls, ShadeContext& ctx) {
        ShadeResult result;
        vpls.gather(ctx, result);
        return result.gi.sum().average();
    }
};

// A point light of intensity I at the centre of a closed diffuse sphere of radius R and albedo
// rho: every wall point receives I / R^2 directly (radiance rho I / R^2), and since any two
// points of a sphere's inner wall see each other with the same geometry term 1 / (4 R^2), the
// wall's radiosity is uniform and the whole interreflection series sums to
// L = rho I / (R^2 (1 - rho)). That constant geometry term also makes the clamp exact: bounded to
// c / D^2 (D = 2 sqrt(3) R, the diagonal of the sphere's box) below 1 / (4 R^2), every VPL's
// light is scaled by 4 R^2 c / D^2.
struct CavityCase {
    const char* name;
    float clamping;
    int usedCount;
    float expected;    ///< with rho = 0.5, I = 1, R = 1: direct 0.5 plus the scaled indirect part
    int paths = 3000;  ///< light paths of a set
};

class VplCavityTest : public VplSolverTest, public ::testing::WithParamInterface<CavityCase> {};

TEST_P(VplCavityTest, ConvergesToTheInterreflectionSeries) {
    const CavityCase& c = GetParam();
    setInt(PropertyId::GI_VPL_EMITTED_COUNT, c.paths);
    setInt(PropertyId::GI_VPL_USED_COUNT, c.usedCount);
    setFloat(PropertyId::GI_VPL_CLAMPING, c.clamping);
    addSphericalCavity(0.5f);
    addPointLight(Pos(0.f, 0.f, 0.f), XYZ(1.f));
    // Each render is one VPL set: the renders' spread holds the sets' error and the camera
    // samples' together.
    constexpr int RENDERS = 12, SAMPLES = 32;
    double sum = 0.0, squares = 0.0;
    for (int r = 0; r < RENDERS; ++r) {
        setInt(PropertyId::RANDOM_SEED, 500 + r);
        begin();
        solver().precomputeGi();
        EXPECT_EQ(solver().pathCount(), c.paths);
        double image = 0.0;
        for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y) {
            for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x) {
                const Rgb v = renderPixel(x, y, SAMPLES);
                image += (v.r + v.g + v.b) / 3.0 / 4.0;
            }
        }
        sum += image;
        squares += image * image;
        endRender();
    }
    const double mean = sum / RENDERS;
    const double error = std::sqrt(std::max(0.0, squares / RENDERS - mean * mean) / (RENDERS - 1));
    const Rgb white = xyzToRgb(XYZ(c.expected));
    const double expected = (white.r + white.g + white.b) / 3.0;
    // The tessellation's flat facets put their centres up to 0.1% nearer the light.
    EXPECT_NEAR(mean, expected, 4.0 * error + 0.01 * expected) << "error " << error;
    EXPECT_LT(error, 0.01 * expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clamping, VplCavityTest,
    ::testing::Values(CavityCase{"Off", 0.f, 40, 1.f},
                      // 50 / 12 lies far above 1 / 4: no VPL of the cavity is clamped.
                      CavityCase{"AboveEveryGeometryTerm", 50.f, 40, 1.f},
                      // 1.5 / 12 = 1 / 8 halves the indirect light.
                      CavityCase{"HalvesTheIndirectLight", 1.5f, 40, 0.75f},
                      // More VPLs asked for than a set holds: each is used once.
                      CavityCase{"EveryVplOnce", 0.f, 9999, 1.f, 1000}),
    [](const ::testing::TestParamInfo<CavityCase>& info) { return info.param.name; });

// Choosing usedCount VPLs by power is an unbiased estimate of the sum over all of them: at one
// vertex, the mean of many choices agrees with the sum over every VPL of the same set (a second
// solver with the same seed traces the same set) within its standard error; and the bound of
// the clamp is the setting over the squared scene diagonal.
TEST_F(VplSolverTest, ChoosingByPowerEstimatesTheSumOverEveryVpl) {
    setFloat(PropertyId::GI_VPL_CLAMPING, 0.f);
    addSphericalCavity(0.7f);
    addPointLight(Pos(0.3f, 0.2f, -0.4f), XYZ(1.f));
    begin();
    setInt(PropertyId::GI_VPL_USED_COUNT, 9999);
    VplGiSolver every(session(), 77);
    setInt(PropertyId::GI_VPL_USED_COUNT, 8);
    VplGiSolver some(session(), 77);
    every.traceSet(400, 1, 0);
    some.traceSet(400, 1, 0);
    ASSERT_GT(every.vplCount(), 400);
    ASSERT_LT(every.vplCount(), 9999);
    ASSERT_EQ(some.vplCount(), every.vplCount());
    for (int i = 0; i < every.vplCount(); ++i) {
        ASSERT_EQ(some.vpl(i).path, every.vpl(i).path);
        ASSERT_EQ(some.vpl(i).power.x, every.vpl(i).power.x);
    }
    EXPECT_TRUE(std::isinf(every.maxGeometry()));

    SimplePixelSampler<MultiplyWithCarryRandom> random;
    random.seed(5);
    for (const auto& pixel : {std::pair{1, 1}, std::pair{4, 6}}) {
        ShadeContext ctx = vertex(pixel.first, pixel.second, random);
        // Every VPL once: no random choice, the same sum whatever the sampler gives.
        const double exact = gathered(every, ctx);
        EXPECT_EQ(gathered(every, ctx), exact);
        ASSERT_GT(exact, 0.0);
        constexpr int DRAWS = 4000;
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < DRAWS; ++i) {
            const double v = gathered(some, ctx);
            sum += v;
            squares += v * v;
        }
        const double mean = sum / DRAWS;
        const double error = std::sqrt((squares / DRAWS - mean * mean) / (DRAWS - 1));
        EXPECT_NEAR(mean, exact, 4.0 * error) << pixel.first << ", " << pixel.second;
        // The choice is not a copy of the whole sum.
        EXPECT_GT(error, 0.0);
    }
}

// VPLs mark where light scatters diffusely or glossily: a light path leaves none at its light
// and none at a perfect mirror, and the set is the same on any number of threads.
TEST_F(VplSolverTest, VplsLieOnScatteringSurfacesOnlyWhateverTheThreads) {
    NativeMtlData mirror;
    mirror.reflect.setValue(XYZ(0.9f));
    mirror.reflectFresnel.setValue(99.f);
    const std::uint32_t floor = addMaterial(mirror);
    addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f), Pos(-4.f, 4.f, -4.f),
            floor);
    const std::uint32_t box = addDiffuse(XYZ(0.7f));
    addBox(Pos(-0.3f, -0.8f, -4.f), Pos(0.7f, 0.2f, -3.2f), box);
    const std::uint32_t emitter = addEmitter(XYZ(2.f));
    const float z = -2.6f;
    addQuad(Pos(-4.5f, -1.5f, z), Pos(-4.5f, 1.5f, z), Pos(-1.5f, 1.5f, z), Pos(-1.5f, -1.5f, z),
            emitter);
    begin();
    std::vector<VplGiSolver::Vpl> first;
    for (int threads : {1, 2}) {
        setInt(PropertyId::NUM_THREADS, threads);
        VplGiSolver vpls(session(), 9);
        vpls.traceSet(2000, 3, 0);
        ASSERT_GT(vpls.vplCount(), 0);
        EXPECT_EQ(vpls.pathCount(), 2000);
        for (int i = 0; i < vpls.vplCount(); ++i) {
            EXPECT_EQ(vpls.vpl(i).material, instance->materials[box]) << i;
        }
        if (threads == 1) {
            for (int i = 0; i < vpls.vplCount(); ++i) first.push_back(vpls.vpl(i));
            continue;
        }
        ASSERT_EQ(std::size_t(vpls.vplCount()), first.size());
        for (int i = 0; i < vpls.vplCount(); ++i) {
            EXPECT_EQ(vpls.vpl(i).path, first[std::size_t(i)].path);
            EXPECT_EQ(vpls.vpl(i).position().x, first[std::size_t(i)].position().x);
            EXPECT_EQ(vpls.vpl(i).power.y, first[std::size_t(i)].power.y);
        }
    }
}

// Without lights no light path starts: the set is empty and shading adds nothing indirect.
TEST_F(VplSolverTest, SceneWithoutLightsHasNoVpls) {
    addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f), Pos(-4.f, 4.f, -4.f),
            addDiffuse(XYZ(0.5f)));
    setInt(PropertyId::GI_VPL_EMITTED_COUNT, 100);
    begin();
    solver().precomputeGi();
    EXPECT_EQ(solver().vplCount(), 0);
    const Rgb v = renderPixel(SIZE / 2, SIZE / 2, 4);
    EXPECT_EQ(v.r + v.g + v.b, 0.f);
}

// The bound of the geometry term is gi.vpl.clamping over the squared scene diagonal; with the VPL
// renderer the sets come from it, and precomputation traces none.
TEST_F(VplSolverTest, SettingsAreReadAtConstruction) {
    addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f), Pos(-4.f, 4.f, -4.f),
            addDiffuse(XYZ(0.5f)));
    addPointLight(Pos(0.f, 0.f, -3.f), XYZ(1.f));
    setFloat(PropertyId::GI_VPL_CLAMPING, 20.f);
    setInt(PropertyId::GI_VPL_EMITTED_COUNT, 50);
    setInt(PropertyId::RENDERER, 5);
    setInt(PropertyId::GI_VPL_PROGRESSIVE_BATCH, 7);
    begin();
    const float d = session().sceneDiagonal;
    EXPECT_FLOAT_EQ(solver().maxGeometry(), 20.f / (d * d));
    EXPECT_TRUE(solver().config().progressive);
    EXPECT_EQ(solver().config().progressiveBatch, 7);
    solver().precomputeGi();
    EXPECT_EQ(solver().pathCount(), 0);
    setInt(PropertyId::RENDERER, 2);
    VplGiSolver precomputed(session(), 3);
    EXPECT_FALSE(precomputed.config().progressive);
    precomputed.precomputeGi();
    EXPECT_EQ(precomputed.pathCount(), 50);
    EXPECT_GT(precomputed.vplCount(), 0);
    EXPECT_GT(precomputed.getMemoryUsage(),
              std::size_t(precomputed.vplCount()) * sizeof(VplGiSolver::Vpl));
}

// VPL sets have no file: a save or load request is refused at the solver's documented
// locations.
TEST_F(VplSolverTest, SaveAndLoadAreRefused) {
    begin();
    EXPECT_TRUE(solver().hasSavedData());
    FileWriter writer;
    EXPECT_EQ(todoMessage([&] { solver().save(writer); }),
              "STOP@components/gi/vpl/VplGiSolver(139)");
    ScratchDir dir;
    FileReader reader(dir.write("set.dat", "anything"));
    EXPECT_EQ(todoMessage([&] { solver().load(reader); }),
              "STOP@components/gi/vpl/VplGiSolver(143)");
}

// Through the session: with the VPL solver as the secondary solver, gi.saveSecondary fails
// after the frame at the save site, leaving the file saved before whole, and gi.loadSecondary
// fails before rendering at the load site.
TEST_F(VplSolverTest, SessionSaveAndLoadRequestsAreRefused) {
    setInt(PropertyId::GI_PRIMARY_SOLVER, 1);
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    setInt(PropertyId::GI_VPL_EMITTED_COUNT, 100);
    addFloorBoxAndAreaLight();
    ScratchDir dir;
    const std::string kept = dir.write("kept.dat", "a cache saved before");
    settings.set(PropertyId::GI_SECONDARY_FILE, PropertyValue::ofString(kept));
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "save");
        settings.set(PropertyId::GI_LOAD_SECONDARY, PropertyValue::ofBool(load));
        settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(!load));
        begin();
        EXPECT_EQ(todoMessage([&] { engine.renderFrame(NEW_CAMERA); }),
                  load ? "STOP@components/gi/vpl/VplGiSolver(143)"
                       : "STOP@components/gi/vpl/VplGiSolver(139)");
        endRender();
    }
    EXPECT_EQ(ScratchDir::read(kept), "a cache saved before");
}

}  // namespace
