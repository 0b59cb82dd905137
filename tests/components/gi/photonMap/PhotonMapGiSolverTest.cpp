#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "core/Exception.h"
#include "misc/io/FileReader.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TodoMessage.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

class PhotonMapTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::GI_PRIMARY_SOLVER, 2);
        setInt(PropertyId::GI_SECONDARY_SOLVER, 2);
    }

    PhotonMapGiSolver& solver() {
        auto* s = dynamic_cast<PhotonMapGiSolver*>(session().lighting->primarySolver());
        EXPECT_NE(s, nullptr);
        return *s;
    }

    // A diffuse wall of albedo 0.5 facing the camera at distance 4.
    void addWall() {
        addQuad(Pos(-8.f, -8.f, -4.f), Pos(8.f, -8.f, -4.f), Pos(8.f, 8.f, -4.f),
                Pos(-8.f, 8.f, -4.f), addDiffuse(XYZ(0.5f)));
    }

    // A floor (the wall the camera faces) under a square area light facing it beside the
    // centre of the view, nothing else: every photon path meets one scattering surface, the
    // floor, first.
    void addLitFloor() {
        addQuad(Pos(-8.f, -8.f, -4.f), Pos(8.f, -8.f, -4.f), Pos(8.f, 8.f, -4.f),
                Pos(-8.f, 8.f, -4.f), addDiffuse(XYZ(0.5f)));
        const float z = -2.f;
        addQuad(Pos(1.5f, -1.f, z), Pos(1.5f, 1.f, z), Pos(3.5f, 1.f, z), Pos(3.5f, -1.f, z),
                addEmitter(XYZ(4.f)));
    }

    // The prepared vertex the camera sees at the centre of the image.
    ShadeContext vertex() {
        ShadeContext ctx;
        ctx.sampler = session().pixelSampler->getPixelSampler(SIZE / 2, SIZE / 2);
        ctx.time = 0.5f;
        ctx.session = &session();
        EXPECT_TRUE(session().integrator->trace(cameraRay(SIZE / 2, SIZE / 2), ctx));
        ctx.material->getBsdf()->prepare(ctx);
        ctx.evaluated = true;
        return ctx;
    }

    // The diffuse BSDF value at `ctx` for light arriving along `travel`.
    static XYZ diffuseValue(const ShadeContext& ctx, const Dir& travel) {
        BsdfComponents f;
        float pdf;
        const Dir wi = -travel;
        ctx.material->getBsdf()->eval(ctx.bsdf, ctx.wo(), &wi, 1, &f, &pdf);
        return f.diffuse;
    }

    static Photon photon(const Pos& at, const Dir& travel, float power) {
        Photon p;
        p.position = at;
        p.direction = normalize(travel);
        p.power = XYZ(power);
        return p;
    }

    // The photons' estimate at `ctx` from `photons`, emitted by `paths` paths, searched within
    // `radius`; `used` receives the radius the estimate settled on.
    XYZ estimate(const ShadeContext& ctx, const std::vector<Photon>& photons, float radius,
                 float& used, std::int64_t paths = 10) {
        Rarazo::Stack<Photon, int> stack;
        for (const Photon& p : photons) stack.push(p);
        solver().map().assign(std::move(stack), paths);
        ShadeResult result;
        used = solver().addPhotonEstimate(ctx, radius, result);
        return result.gi.diffuse;
    }

    // Mean of the three channels over the centre 2 x 2 pixels, `samples` each.
    float centre(int samples) {
        double sum = 0.0;
        for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y) {
            for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x) {
                const Rgb v = renderPixel(x, y, samples);
                sum += (v.r + v.g + v.b) / 3.0;
            }
        }
        return float(sum / 4.0);
    }
};

}  // namespace

// Value 2 makes one photon-map solver that plays both roles, or a primary one beside another
// secondary solver; its tag is 2 and it is no path tracer.
TEST_F(PhotonMapTest, FactoryValueTwoMakesThePhotonMapInBothRoles) {
    begin();
    EXPECT_EQ(static_cast<const Abstract::GiSolver*>(session().lighting->primarySolver()),
              static_cast<const Abstract::GiSolver*>(session().lighting->secondarySolver()));
    EXPECT_EQ(solver().solverTag(), 2);
    EXPECT_FALSE(solver().isPathTracing());
    EXPECT_TRUE(solver().hasSavedData());
    endRender();
    setInt(PropertyId::GI_SECONDARY_SOLVER, 1);
    begin();
    EXPECT_TRUE(solver().needsSecondarySolver());
    EXPECT_EQ(session().lighting->secondarySolver()->solverTag(), 1);
}

// A filter outside 0..4 and every load are the unsupported case, at their documented places.
TEST_F(PhotonMapTest, FilterOutOfRangeAndLoadingAreUnsupported) {
    begin();
    for (int filter : {-1, 5, 9}) {
        setInt(PropertyId::GI_PHOTONS_FILTER, filter);
        EXPECT_EQ(todoMessage([&] { PhotonMapGiSolver s(session(), true); }),
                  "STOP@components/gi/photonMap/PhotonMapGiSolver(101)")
            << filter;
    }
    EXPECT_EQ(todoMessage([] { PhotonMapGiSolver::kernel(5, 0.f, 1.f); }),
              "STOP@components/gi/photonMap/PhotonMapGiSolver(101)");
    setInt(PropertyId::GI_PHOTONS_FILTER, 0);
    ScratchDir dir;
    FileReader file(dir.write("map.dat", std::string(76, '\0')));
    EXPECT_EQ(todoMessage([&] { solver().load(file); }),
              "STOP@components/gi/photonMap/PhotonMapGiSolver(70)");
}

// Kernels 0 to 3 integrate to r^2 over the disc of radius r, so that the estimate divided by
// r^2 is a density; the Gaussian is cut at r and keeps 1 - e^(-1/2) of that.
TEST(PhotonMapKernel, KernelsIntegrateOverTheDisc) {
    const double expected[] = {1.0, 1.0, 1.0, 1.0, 1.0 - std::exp(-0.5)};
    for (int filter = 0; filter <= 4; ++filter) {
        for (float r : {0.5f, 2.f}) {
            const int steps = 20000;
            double sum = 0.0;
            for (int i = 0; i < steps; ++i) {
                const double x = (i + 0.5) * r / steps;
                sum += 2.0 * 3.14159265358979 * x * PhotonMapGiSolver::kernel(filter, float(x), r) *
                       (r / steps);
            }
            EXPECT_NEAR(sum / (r * r), expected[filter], 1e-4) << "filter " << filter;
        }
        EXPECT_GE(PhotonMapGiSolver::kernel(filter, 0.999f, 1.f), 0.f);
    }
}

// r_{k+1} = r_k sqrt((k + alpha) / (k + 1)), to the last bit.
TEST(PhotonMapKernel, RadiusShrinksBySqrtOfKPlusAlphaOverKPlusOne) {
    for (int k : {1, 2, 7, 100}) {
        for (float alpha : {0.666f, 0.5f, 1.f}) {
            EXPECT_EQ(PhotonMapGiSolver::shrink(3.f, k, alpha),
                      3.f * std::sqrt((float(k) + alpha) / (float(k) + 1.f)));
        }
        EXPECT_EQ(PhotonMapGiSolver::shrink(3.f, k, 1.f), 3.f);
    }
}

// A photon inside the search sphere whose line meets the tangent plane outside the radius
// (it came from far along the surface) counts for nothing; one arriving straight down counts
// K power f / (r^2 N).
TEST_F(PhotonMapTest, PhotonsCountWhereTheirLineMeetsTheTangentPlane) {
    addWall();
    begin();
    const ShadeContext ctx = vertex();
    const Pos x = ctx.position();
    const float r = 0.1f;
    const Photon slanted = photon(x + Dir(0.f, 0.f, 0.05f), Dir(4.f, 0.f, -1.f), 2.f);
    const Photon straight = photon(x + Dir(0.03f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), 3.f);
    float used;
    EXPECT_EQ(estimate(ctx, {slanted}, r, used).average(), 0.f);
    const XYZ both = estimate(ctx, {slanted, straight}, r, used);
    EXPECT_EQ(used, r);
    const XYZ expected =
        diffuseValue(ctx, straight.direction) * (3.f / 3.14159265f / (r * r * 10.f));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(both[c], expected[c], 1e-5f * expected[c]) << c;
    // The slanted photon's line, turned down, counts like the other.
    const Photon turned = photon(slanted.position, Dir(0.f, 0.f, -1.f), 2.f);
    EXPECT_GT(estimate(ctx, {turned}, r, used).average(), 0.f);
}

// With lookupCount photons closer than the radius, the radius shrinks to the farthest of them,
// which lies on the circle and is left out; with fewer the radius stays.
TEST_F(PhotonMapTest, LookupCountSetsTheRadiusOnlyWhenThatManyAreFound) {
    addWall();
    struct Case {
        int lookupCount;
        float radius;  ///< the radius expected
        int counted;   ///< the photons that count, nearest first
    } cases[] = {{3, 0.03f, 2}, {4, 0.04f, 3}, {5, 0.1f, 4}, {50, 0.1f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lookupCount " << c.lookupCount);
        setInt(PropertyId::GI_PHOTONS_LOOKUP_COUNT, c.lookupCount);
        begin();
        const ShadeContext ctx = vertex();
        std::vector<Photon> photons;
        for (int i = 1; i <= 4; ++i) {
            photons.push_back(
                photon(ctx.position() + Dir(0.01f * float(i), 0.f, 0.f), Dir(0.f, 0.f, -1.f), 1.f));
        }
        float used;
        const XYZ got = estimate(ctx, photons, 0.1f, used);
        EXPECT_NEAR(used, c.radius, 1e-6f);
        const XYZ expected = diffuseValue(ctx, Dir(0.f, 0.f, -1.f)) *
                             (float(c.counted) / 3.14159265f / (used * used * 10.f));
        EXPECT_NEAR(got.y, expected.y, 1e-4f * expected.y);
        endRender();
    }
}

// Without stored direct photons the map of a floor under a light is empty (every path meets
// the floor first and leaves), yet the floor is lit: the solver samples the direct light. Both
// ways give the same image within their noise.
TEST_F(PhotonMapTest, WithoutStoredDirectLightTheDirectLightIsSampled) {
    addLitFloor();
    setInt(PropertyId::GI_PHOTONS_EMITTED, 200000);
    setInt(PropertyId::GI_PHOTONS_LOOKUP_COUNT, 400);
    float lit[2];
    for (bool storeDirect : {true, false}) {
        settings.set(PropertyId::GI_PHOTONS_STORE_DIRECT, PropertyValue::ofBool(storeDirect));
        begin();
        solver().precomputeGi();
        if (storeDirect) {
            EXPECT_GT(solver().map().size(), 100000);
        } else {
            EXPECT_EQ(solver().map().size(), 0);
        }
        lit[storeDirect] = centre(256);
        endRender();
    }
    EXPECT_GT(lit[1], 0.05f);
    EXPECT_NEAR(lit[0], lit[1], 0.1f * lit[1]);
}

// Photons of one seed are the same, in the same order, on one render thread or two: the
// threads' lists are joined in particle order.
TEST_F(PhotonMapTest, MapIsTheSameOnAnyNumberOfThreads) {
    addLitFloor();
    setInt(PropertyId::GI_PHOTONS_EMITTED, 30000);
    std::vector<Photon> maps[2];
    for (int threads : {1, 2}) {
        setInt(PropertyId::NUM_THREADS, threads);
        begin();
        solver().precomputeGi();
        const auto& photons = solver().map().photons();
        maps[threads - 1].assign(photons.begin(), photons.end());
        EXPECT_EQ(solver().map().paths(), 30000);
        endRender();
    }
    ASSERT_GT(maps[0].size(), 1000u);
    ASSERT_EQ(maps[0].size(), maps[1].size());
    EXPECT_EQ(std::memcmp(maps[0].data(), maps[1].data(), maps[0].size() * sizeof(Photon)), 0);
}

// A path count whose photons could not fit even at one per path is refused naming its
// setting; otherwise storage is bounded by depth photons per path and half the memory.
TEST(PhotonMapCapacity, CountBeyondMemoryIsRefusedNamingTheSetting) {
    EXPECT_EQ(PhotonMap::capacity(1000, 5, 0.0, "gi.photons.emitted"), 5000);
    EXPECT_EQ(PhotonMap::capacity(1000, 5, 1e12, "gi.photons.emitted"), 5000);
    const double memory = 1e6 * PhotonMap::BYTES_PER_PHOTON;
    EXPECT_EQ(PhotonMap::capacity(800000, 50, memory, "gi.photons.emitted"), 500000);
    try {
        PhotonMap::capacity(2000000, 50, memory, "ppm.photonsPerIter");
        ADD_FAILURE() << "no error";
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_NE(e.getMessage().find("ppm.photonsPerIter 2000000"), std::string::npos)
            << e.getMessage();
    }
}

// Saving writes the radius, the photon and slot counts and the slots as they lie in memory,
// through gi.saveSecondary after a frame.
TEST_F(PhotonMapTest, SaveWritesRadiusCountsAndPhotons) {
    addLitFloor();
    setInt(PropertyId::GI_PHOTONS_EMITTED, 5000);
    ScratchDir dir;
    const std::string file = dir.path("photons.dat");
    settings.set(PropertyId::GI_SECONDARY_FILE, PropertyValue::ofString(file));
    settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(true));
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    begin();
    engine.renderFrame(NEW_CAMERA);
    const auto& photons = solver().map().photons();
    ASSERT_GT(photons.size(), 1000);
    const std::string bytes = ScratchDir::read(file);
    ASSERT_EQ(bytes.size(), 12u + 64u * std::size_t(photons.capacity()));
    float radius;
    std::int32_t counts[2];
    std::memcpy(&radius, bytes.data(), 4);
    std::memcpy(counts, bytes.data() + 4, 8);
    EXPECT_EQ(radius, solver().radius());
    EXPECT_EQ(counts[0], photons.size());
    EXPECT_EQ(counts[1], photons.capacity());
    EXPECT_EQ(std::memcmp(bytes.data() + 12, photons.data(), 64u * std::size_t(photons.size())), 0);
    EXPECT_GT(solver().getMemoryUsage(), 64u * std::size_t(photons.size()));
}

// A diffuse furnace: a closed cube whose walls emit Le and reflect rho everywhere holds the
// radiance Le / (1 - rho) (Le = 1, rho = 0.5: 2, per XYZ channel). Seen by the camera inside,
// a pixel of the back wall's middle, where the search discs lie whole on the wall, shows the
// wall's emission plus the photon estimate of what it reflects: it matches within the noise of
// independent maps at a small and a large photon count, and within 1% at the large one.
TEST_F(PhotonMapTest, FurnaceMatchesTheAnalyticRadiance) {
    NativeMtlData wall;
    wall.diffuse.setValue(XYZ(0.5f));
    wall.emission.setValue(XYZ(1.f));
    const std::uint32_t m = addMaterial(wall);
    // Inward-facing: counter-clockwise seen from inside.
    const float s = 2.f;
    addQuad(Pos(-s, -s, -s), Pos(s, -s, -s), Pos(s, s, -s), Pos(-s, s, -s), m);  // back, +z
    addQuad(Pos(-s, -s, s), Pos(-s, s, s), Pos(s, s, s), Pos(s, -s, s), m);      // front, -z
    addQuad(Pos(-s, -s, -s), Pos(-s, -s, s), Pos(s, -s, s), Pos(s, -s, -s), m);  // floor, +y
    addQuad(Pos(-s, s, -s), Pos(s, s, -s), Pos(s, s, s), Pos(-s, s, s), m);      // ceiling, -y
    addQuad(Pos(-s, -s, -s), Pos(-s, s, -s), Pos(-s, s, s), Pos(-s, -s, s), m);  // left, +x
    addQuad(Pos(s, -s, -s), Pos(s, -s, s), Pos(s, s, s), Pos(s, s, -s), m);      // right, -x
    scene.camera.fov = Rarazo::Animated<float>(1.0f);
    setInt(PropertyId::GI_PHOTONS_LOOKUP_COUNT, 100);
    struct Count {
        int emitted;
        double error = 0.0, spread = 0.0;
    } counts[] = {{2000}, {200000}};
    const int maps = 6;
    const Rgb radiance = xyzToRgb(XYZ(2.f));
    const double expected = (radiance.r + radiance.g + radiance.b) / 3.0;
    for (Count& c : counts) {
        setInt(PropertyId::GI_PHOTONS_EMITTED, c.emitted);
        std::vector<double> means;
        for (int k = 0; k < maps; ++k) {
            setInt(PropertyId::RANDOM_SEED, 50 + k);
            begin();
            solver().precomputeGi();
            double sum = 0.0;
            for (int y = 0; y < SIZE; ++y) {
                for (int x = 0; x < SIZE; ++x) {
                    const Rgb v = renderPixel(x, y, 4);
                    sum += (v.r + v.g + v.b) / 3.0 / (SIZE * SIZE);
                }
            }
            means.push_back(sum);
            endRender();
        }
        double mean = 0.0, squares = 0.0;
        for (double v : means) mean += v / maps;
        for (double v : means) squares += (v - mean) * (v - mean);
        c.error = mean - expected;
        c.spread = std::sqrt(squares / (maps - 1) / maps);
        RecordProperty("error" + std::to_string(c.emitted), std::to_string(c.error));
        EXPECT_LT(std::fabs(c.error), 4.0 * c.spread + 0.005 * expected) << c.emitted;
    }
    EXPECT_LT(std::fabs(counts[1].error), 0.01 * expected);
}
