#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/RenderFixture.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

class HdCacheTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::GI_SECONDARY_SOLVER, 3);
    }

    // A square image of n x n pixels, rendered whole.
    void setImageSize(int n) {
        setInt(PropertyId::IMAGE_WIDTH, n);
        setInt(PropertyId::IMAGE_HEIGHT, n);
        setInt(PropertyId::IMAGE_REGION_END_X, n);
        setInt(PropertyId::IMAGE_REGION_END_Y, n);
    }

    // The Cornell room seen through a narrow lens: a camera footprint small enough, at these
    // tiny resolutions, for its surfaces to be cached.
    void addRoom() {
        addCornellRoom();
        scene.camera.fov = Rarazo::Animated<float>(0.6f);
    }

    // A wall of `material` across the whole view at distance 4, lit by a white environment, and a
    // narrow camera, so that its pixels are small enough for the wall to be cached.
    void addLitWall(std::uint32_t material) {
        addQuad(Pos(-8.f, -8.f, -4.f), Pos(8.f, -8.f, -4.f), Pos(8.f, 8.f, -4.f),
                Pos(-8.f, 8.f, -4.f), material);
        scene.environment = ColorOrMap<XYZ>(XYZ(1.f));
        scene.camera.fov = Rarazo::Animated<float>(0.1f);
    }

    HdCacheGiSolver& cache() {
        auto* solver = dynamic_cast<HdCacheGiSolver*>(session().lighting->secondarySolver());
        EXPECT_NE(solver, nullptr);
        return *solver;
    }

    // The prepared vertex the camera sees at the centre of the image, as if it were reached by a
    // ray of density `rayPdf` at depth `depth`.
    ShadeContext vertex(float rayPdf, int depth = 0) {
        ShadeContext ctx;
        ctx.sampler = session().pixelSampler->getPixelSampler(SIZE / 2, SIZE / 2);
        ctx.time = 0.5f;
        ctx.session = &session();
        EXPECT_TRUE(session().integrator->trace(cameraRay(SIZE / 2, SIZE / 2), ctx));
        ctx.material->getBsdf()->prepare(ctx);
        ctx.evaluated = true;
        ctx.rayPdf = rayPdf;
        ctx.depth = depth;
        return ctx;
    }

    static std::uint64_t counter(int slot) { return globalCounters.sum(slot); }

    static HdRecord makeRecord(const Pos& p, const Dir& n, const Dir& towardsViewer, float rho,
                               const XYZ& value, float transparency = 0.f) {
        HdRecord r{};
        for (int i = 0; i < 3; ++i) {
            r.value[i] = value[i];
            r.towardsViewer[i] = towardsViewer[i];
            r.position[i] = p[i];
            r.normal[i] = n[i];
        }
        r.rho = rho;
        r.transparency = transparency;
        return r;
    }

    std::vector<Rgb> image(int n) {
        std::vector<Rgb> pixels;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                pixels.push_back(frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y));
            }
        }
        return pixels;
    }

    static double meanBrightness(const std::vector<Rgb>& pixels) {
        double sum = 0.0;
        for (const Rgb& p : pixels) sum += (p.r + p.g + p.b) / 3.0;
        return sum / double(pixels.size());
    }
};

// Runs `action` and returns the file an Exception::InputFormat names ("" when none was thrown;
// other exceptions propagate and fail the test).
std::string inputFormatFile(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception::InputFormat& e) {
        EXPECT_NE(e.getMessage().find(e.filename), std::string::npos);
        return e.filename;
    }
    return "";
}

std::string fileAccessName(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception::FileAccess& e) {
        return e.filename;
    }
    return "(no FileAccess thrown)";
}

std::string header(std::int32_t used, std::int32_t allocated) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &used, 4);
    std::memcpy(bytes.data() + 4, &allocated, 4);
    return bytes;
}

}  // namespace

// ---- Selection -----------------------------------------------------------------------------

// Value 3 selects the cache in either role; as primary it serves as its own secondary unless
// another kind is asked for there.
TEST_F(HdCacheTest, FactoryBuildsTheCacheInBothRoles) {
    struct Case {
        int primary, secondary;
        bool primaryIsCache, separateSecondary, secondaryIsCache;
    } cases[] = {{3, 3, true, false, true}, {3, 1, true, true, false}, {1, 3, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << " / " << c.secondary);
        setInt(PropertyId::GI_PRIMARY_SOLVER, c.primary);
        setInt(PropertyId::GI_SECONDARY_SOLVER, c.secondary);
        begin();
        auto* primary = dynamic_cast<HdCacheGiSolver*>(session().lighting->primarySolver());
        auto* secondary = dynamic_cast<HdCacheGiSolver*>(session().lighting->secondarySolver());
        EXPECT_EQ(primary != nullptr, c.primaryIsCache);
        EXPECT_EQ(secondary != nullptr, c.secondaryIsCache);
        if (primary) {
            EXPECT_TRUE(primary->isPrimary());
        }
        if (secondary && c.separateSecondary) {
            EXPECT_FALSE(secondary->isPrimary());
        }
        EXPECT_EQ(session().lighting->primarySolver()->needsSecondarySolver(), c.separateSecondary);
        endRender();
    }
}

// ---- Interpolation maths -------------------------------------------------------------------

// Hand-made records around a query at the origin (normal +z, viewer along +z, radius 1,
// default sensitivities: normal 3, direction 2, smoothing 2, three records at most). The error
// of a record is sqrt(1.001 - N.Nr) 3 + d / r + (1 - (rho + rho_r) / 2) sqrt(1.001 - w.wr) 2, its
// weight 1 - error / 2; a record counts when its weight is at least 1e-6, and the query is
// answered when one record has an error below 1.
TEST_F(HdCacheTest, InterpolationWeighsRecordsByTheErrorMetric) {
    begin();
    HdCacheGiSolver::Query query;
    query.position = Pos(0.f, 0.f, 0.f);
    query.normal = Dir(0.f, 0.f, 1.f);
    query.towardsViewer = Dir(0.f, 0.f, 1.f);
    query.radius = 1.f;
    const Dir up(0.f, 0.f, 1.f), down(0.f, 0.f, -1.f), side(1.f, 0.f, 0.f);
    const float same = std::sqrt(0.001f) * 3.f;  // error of an identical normal
    struct Rec {
        float x;  // offset along x, in radii
        Dir normal, towardsViewer;
        float rho, value;
    };
    struct Case {
        const char* name;
        float queryRho;
        std::vector<Rec> records;
        std::vector<float> errors;  // per record, in the order given
        int outcome;
        float value;  // expected blend when INTERPOLATED
    } cases[] = {
        {"one record on the spot", 1.f, {{0.f, up, up, 1.f, 2.f}}, {same}, 0, 2.f},
        {"half a radius away", 1.f, {{0.5f, up, up, 1.f, 3.f}}, {same + 0.5f}, 0, 3.f},
        {"beyond one radius: weighed but not usable",
         1.f,
         {{1.5f, up, up, 1.f, 3.f}},
         {same + 1.5f},
         1,
         0.f},
        {"beyond the search reach", 1.f, {{2.5f, up, up, 1.f, 3.f}}, {same + 2.5f}, 1, 0.f},
        {"opposite normal", 1.f, {{0.f, down, up, 1.f, 3.f}}, {std::sqrt(2.001f) * 3.f}, 1, 0.f},
        {"normal at right angles",
         1.f,
         {{0.f, side, up, 1.f, 3.f}},
         {std::sqrt(1.001f) * 3.f},
         1,
         0.f},
        {"diffuse points ignore the view", 1.f, {{0.f, up, down, 1.f, 4.f}}, {same}, 0, 4.f},
        {"glossy points seen from the same side",
         0.5f,
         {{0.f, up, up, 0.5f, 4.f}},
         {same + 0.5f * std::sqrt(0.001f) * 2.f},
         0,
         4.f},
        {"glossy points seen from opposite sides",
         0.5f,
         {{0.f, up, down, 0.5f, 4.f}},
         {same + 0.5f * std::sqrt(2.001f) * 2.f},
         1,
         0.f},
        {"a usable and a far record blend by weight",
         1.f,
         {{0.f, up, up, 1.f, 1.f}, {1.5f, up, up, 1.f, 5.f}},
         {same, same + 1.5f},
         0,
         ((1.f - same / 2.f) * 1.f + (1.f - (same + 1.5f) / 2.f) * 5.f) /
             ((1.f - same / 2.f) + (1.f - (same + 1.5f) / 2.f))},
        {"records of negative weight are left out",
         1.f,
         {{0.f, up, up, 1.f, 1.f}, {0.f, down, up, 1.f, 9.f}},
         {same, std::sqrt(2.001f) * 3.f},
         0,
         1.f},
        {"only the three nearest count",
         1.f,
         {{0.f, up, up, 1.f, 1.f},
          {0.1f, up, up, 1.f, 1.f},
          {0.2f, up, up, 1.f, 1.f},
          {0.3f, up, up, 1.f, 100.f}},
         {same, same + 0.1f, same + 0.2f, same + 0.3f},
         0,
         1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endRender();
        begin();
        HdCacheGiSolver& solver = cache();
        query.rho = c.queryRho;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const Rec& r = c.records[i];
            const HdRecord record =
                makeRecord(Pos(r.x, 0.f, 0.f), r.normal, r.towardsViewer, r.rho, XYZ(r.value));
            EXPECT_NEAR(solver.error(query, record, r.x * r.x), c.errors[i], 1e-5f);
            ASSERT_TRUE(solver.addRecord(record));
        }
        HdCacheGiSolver::Estimate estimate;
        ASSERT_EQ(solver.lookup(query, estimate), c.outcome);
        if (c.outcome == HdCacheGiSolver::INTERPOLATED) {
            EXPECT_NEAR(estimate.value.y, c.value, 1e-5f * c.value);
        }
    }
}

// ---- Vertices the cache leaves alone -------------------------------------------------------

// A black BSDF is black at once: no interpolation, no record, no path.
TEST_F(HdCacheTest, BlackMaterialIsBlackWithoutTouchingTheCache) {
    const std::uint32_t black = addDiffuse(XYZ(0.f));
    addLitWall(black);
    begin();
    ShadeContext ctx = vertex(0.3f);
    const std::uint64_t rejected = counter(STAT_HD_REJECTED);
    const std::uint64_t rays = counter(STAT_RAYS);
    ShadeResult result;
    result.gi.diffuse = XYZ(1.f);
    cache().computeGi(ctx, result);
    EXPECT_TRUE(result.total().isBlack());
    EXPECT_EQ(result.transparency, 0.f);
    EXPECT_EQ(cache().recordCount(), 0);
    EXPECT_EQ(counter(STAT_HD_REJECTED), rejected);
    EXPECT_EQ(counter(STAT_RAYS), rays) << "nothing was traced";
}

// Which vertices may create a record: one reached after a ray of density below 1, at depth 9
// or less. The others are path traced and count as rejected. A white diffuse wall is always
// cacheable here.
TEST_F(HdCacheTest, RecordsAreCreatedOnlyShallowAndAfterAScatteredRay) {
    struct Case {
        float rayPdf;
        int depth;
        bool creates;
    } cases[] = {{0.3f, 0, true},   {0.3f, 9, true}, {0.3f, 10, false},
                 {0.3f, 12, false}, {1.f, 0, false}, {0.9f, 3, true}};
    addLitWall(addDiffuse(XYZ(0.8f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pdf " << c.rayPdf << " depth " << c.depth);
        begin();
        ShadeContext ctx = vertex(c.rayPdf, c.depth);
        const std::uint64_t rejected = counter(STAT_HD_REJECTED);
        ShadeResult result;
        cache().computeGi(ctx, result);
        EXPECT_EQ(cache().recordCount(), c.creates ? 1 : 0);
        EXPECT_EQ(counter(STAT_HD_REJECTED) - rejected, c.creates ? 0u : 1u);
        // Either way the wall reflects 0.8 of the white environment.
        EXPECT_NEAR(result.total().y, 0.8f, 0.2f);
        if (c.creates) {
            const HdRecord r = cache().record(0);
            EXPECT_NEAR(r.value[1], result.total().y, 1e-6f);
            EXPECT_FLOAT_EQ(r.rho, 1.f);
            EXPECT_NEAR(r.normal[2], 1.f, 1e-6f);
            EXPECT_NEAR(r.towardsViewer[2], 1.f, 1e-3f);
            // The next lookup at the same point interpolates the record.
            ShadeResult again;
            ctx.rayPdf = c.rayPdf;
            cache().computeGi(ctx, again);
            EXPECT_EQ(cache().recordCount(), 1);
            EXPECT_FLOAT_EQ(again.gi.diffuse.y, r.value[1]);
        }
        endRender();
    }
}

// A mostly glossy vertex (diffuse fraction below 1 - glossyThreshold) is path traced, never
// cached.
TEST_F(HdCacheTest, MostlyGlossyVertexIsPathTraced) {
    NativeMtlData glossy;
    glossy.reflect.setValue(XYZ(0.9f));
    glossy.reflectGlossiness.setValue(0.95f);
    glossy.reflectFresnel.setValue(50.f);  // reflects nearly all light
    addLitWall(addMaterial(glossy));
    begin();
    ShadeContext ctx = vertex(0.3f);
    HdCacheGiSolver::Query query;
    HdCacheGiSolver::Estimate estimate;
    EXPECT_EQ(cache().interpolate(ctx, query, estimate), HdCacheGiSolver::NOT_CACHEABLE);
    const std::uint64_t rejected = counter(STAT_HD_REJECTED);
    ShadeResult result;
    cache().computeGi(ctx, result);
    EXPECT_EQ(cache().recordCount(), 0);
    EXPECT_EQ(counter(STAT_HD_REJECTED) - rejected, 1u);
    EXPECT_GT(result.total().y, 0.1f) << "the path-traced reflection of the environment";
}

// At maxRecords no record is added: the vertex is path traced and counted as rejected.
TEST_F(HdCacheTest, FullCacheAddsNoRecords) {
    setInt(PropertyId::GI_HD_CACHE_MAX_RECORDS, 1000);
    addLitWall(addDiffuse(XYZ(0.8f)));
    begin();
    HdCacheGiSolver& solver = cache();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(solver.addRecord(makeRecord(Pos(100.f + float(i), 0.f, 0.f), Dir(0, 0, 1),
                                                Dir(0, 0, 1), 1.f, XYZ(1.f))));
    }
    EXPECT_FALSE(
        solver.addRecord(makeRecord(Pos(0, 0, -4), Dir(0, 0, 1), Dir(0, 0, 1), 1.f, XYZ(1.f))));
    ShadeContext ctx = vertex(0.3f);
    const std::uint64_t rejected = counter(STAT_HD_REJECTED);
    ShadeResult result;
    solver.computeGi(ctx, result);
    EXPECT_EQ(solver.recordCount(), 1000);
    EXPECT_EQ(counter(STAT_HD_REJECTED) - rejected, 1u);
    EXPECT_NEAR(result.total().y, 0.8f, 0.2f);
}

// ---- Rendering -----------------------------------------------------------------------------

// The saved cache, loaded into a new session, renders the image the cache rendered in memory:
// one thread, the same seed, and no records added while rendering (writePasses 0), so both
// renders read the same records.
TEST_F(HdCacheTest, SavedCacheRendersTheSameImage) {
    constexpr int N = 32;
    setImageSize(N);
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
    setInt(PropertyId::PATHTRACING_SAMPLES, 4);
    setInt(PropertyId::GI_HD_CACHE_PT_SAMPLES, 16);
    setInt(PropertyId::GI_HD_CACHE_WRITE_PASSES, 0);
    addRoom();
    ScratchDir dir;
    const std::string file = dir.path("cache.dat");
    settings.set(PropertyId::GI_SECONDARY_FILE, PropertyValue::ofString(file));
    settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(true));
    begin();
    engine.renderFrame(NEW_CAMERA);
    const int records = cache().recordCount();
    EXPECT_GT(records, 10);
    const std::vector<Rgb> inMemory = image(N);
    endRender();
    const std::string bytes = ScratchDir::read(file);
    ASSERT_GE(bytes.size(), 8u + 64u * std::size_t(records));
    EXPECT_EQ((bytes.size() - 8) % 64, 0u);
    EXPECT_EQ(bytes.substr(0, 4), header(records, 0).substr(0, 4));

    settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(false));
    settings.set(PropertyId::GI_LOAD_SECONDARY, PropertyValue::ofBool(true));
    begin();
    engine.renderFrame(NEW_CAMERA);
    EXPECT_EQ(cache().recordCount(), records);
    const std::vector<Rgb> loaded = image(N);
    int lit = 0;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i], inMemory[i]) << "pixel " << i % N << ", " << i / N;
        lit += loaded[i].g > 0.f;
    }
    EXPECT_GT(lit, N * N / 2);
}

// Records created by two render threads at once, under the cache's lock (run under
// ThreadSanitizer): the cache fills while rendering and every pixel stays finite.
TEST_F(HdCacheTest, TwoThreadsCreateRecordsWhileRendering) {
    constexpr int N = 16;
    setImageSize(N);
    setInt(PropertyId::NUM_THREADS, 2);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
    setInt(PropertyId::PATHTRACING_SAMPLES, 4);
    setInt(PropertyId::GI_HD_CACHE_PT_SAMPLES, 8);
    setInt(PropertyId::GI_HD_CACHE_WRITE_PASSES, 100);
    setFloat(PropertyId::GI_HD_CACHE_PRECOMP_MULT, 0.f);
    addRoom();
    begin();
    const std::uint64_t before = counter(STAT_HD_RECORDS_VIZ);
    engine.renderFrame(NEW_CAMERA);
    EXPECT_GT(cache().recordCount(), 10);
    EXPECT_EQ(counter(STAT_HD_RECORDS_VIZ) - before, std::uint64_t(cache().recordCount()));
    for (const Rgb& p : image(N)) {
        EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
    }
}

// With the progressive renderer, records are added only in the first writePasses passes.
TEST_F(HdCacheTest, WritePassesLimitsRecordsAddedWhileRendering) {
    constexpr int N = 16;
    setImageSize(N);
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 3);
    setInt(PropertyId::PATHTRACING_SAMPLES, 4);
    setInt(PropertyId::GI_HD_CACHE_PT_SAMPLES, 8);
    setFloat(PropertyId::GI_HD_CACHE_PRECOMP_MULT, 0.f);
    addRoom();
    struct Case {
        int writePasses;
        bool adds;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writePasses);
        setInt(PropertyId::GI_HD_CACHE_WRITE_PASSES, c.writePasses);
        begin();
        engine.renderFrame(NEW_CAMERA);
        EXPECT_EQ(cache().recordCount() > 0, c.adds);
        endRender();
    }
}

// Path tracing with the cache at the deeper vertices converges to the path-traced image: the
// image means agree within 2% in a closed room lit by an area light (the cache must have
// answered a good share of the lookups, or the comparison would prove nothing; the rest are
// mostly points too near the previous vertex for the camera's footprint there). Over eight
// seeds the path-traced mean spread by 0.1% and the cached one lay 0.3% to 0.8% below it (the
// blur of interpolation), so 2% fails only on a real bias.
TEST_F(HdCacheTest, CachedSecondaryBounceMatchesPathTracing) {
    constexpr int N = 32;
    setImageSize(N);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 24);
    setInt(PropertyId::PATHTRACING_SAMPLES, 8);
    setInt(PropertyId::GI_HD_CACHE_PT_SAMPLES, 128);
    addRoom();
    begin();
    engine.renderFrame(NEW_CAMERA);
    const double cached = meanBrightness(image(N));
    const std::uint64_t lookups = counter(STAT_HD_INTERPOLATIONS);
    const std::uint64_t rejected = counter(STAT_HD_REJECTED);
    EXPECT_GT(cache().recordCount(), 50);
    EXPECT_LT(double(rejected), 0.75 * double(lookups));
    endRender();

    setInt(PropertyId::GI_SECONDARY_SOLVER, 1);
    begin();
    engine.renderFrame(NEW_CAMERA);
    const double traced = meanBrightness(image(N));
    ASSERT_GT(traced, 0.0);
    EXPECT_LT(std::fabs(cached - traced) / traced, 0.02) << cached << " vs " << traced;
}

// ---- Cache files ---------------------------------------------------------------------------

// Files whose counts do not fit their size, that are cut short, that were written with another
// record layout or hold values that are not numbers are refused with InputFormat naming the
// file, and the cache keeps what it had. A good file replaces the records.
TEST_F(HdCacheTest, LoaderRefusesInconsistentFiles) {
    begin();
    HdCacheGiSolver& solver = cache();
    ASSERT_TRUE(
        solver.addRecord(makeRecord(Pos(1, 2, 3), Dir(0, 0, 1), Dir(0, 0, 1), 1.f, XYZ(0.5f))));
    HdRecord good = makeRecord(Pos(0, 0, 0), Dir(0, 1, 0), Dir(0, 1, 0), 0.7f, XYZ(2.f), 0.25f);
    const std::string one(reinterpret_cast<const char*>(&good), sizeof good);
    HdRecord bad = good;
    bad.position[1] = std::nanf("");
    const std::string nan(reinterpret_cast<const char*>(&bad), sizeof bad);
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        int records;
    } cases[] = {
        {"empty", "", false, 0},
        {"half a header", header(1, 1).substr(0, 4), false, 0},
        {"negative count", header(-1, 1) + one, false, 0},
        {"negative slots", header(0, -1), false, 0},
        {"more records than slots", header(2, 1) + one, false, 0},
        {"cut inside a record", header(1, 1) + one.substr(0, 40), false, 0},
        {"a byte too many", header(1, 1) + one + "x", false, 0},
        {"slots beyond the file", header(1, 1000000000) + one, false, 0},
        {"48-byte records", header(2, 2) + std::string(96, '\0'), false, 0},
        {"not a number", header(1, 1) + nan, false, 0},
        {"no records", header(0, 0), true, 0},
        {"one record in two slots", header(1, 2) + one + std::string(64, '\xff'), true, 1},
    };
    ScratchDir dir;
    int expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("cache.dat", c.bytes);
        const std::string named = inputFormatFile([&] {
            FileReader file(path);
            solver.load(file);
        });
        EXPECT_EQ(named, c.loads ? "" : path);
        if (c.loads) expected = c.records;
        ASSERT_EQ(solver.recordCount(), expected);
    }
    EXPECT_EQ(solver.record(0).rho, 0.7f);
    EXPECT_EQ(solver.record(0).transparency, 0.25f);
    HdCacheGiSolver::Query query;
    query.normal = Dir(0, 1, 0);
    query.towardsViewer = Dir(0, 1, 0);
    query.radius = 1.f;
    HdCacheGiSolver::Estimate estimate;
    EXPECT_EQ(solver.lookup(query, estimate), HdCacheGiSolver::INTERPOLATED)
        << "the loaded record is in the search tree";
    EXPECT_EQ(estimate.value.x, 2.f);
}

// Random damage to a good file (truncation, flipped bits, random counts, appended bytes) either
// loads or is refused with InputFormat; nothing else is thrown, and under AddressSanitizer
// nothing is read out of bounds.
TEST_F(HdCacheTest, LoaderSurvivesDamagedFiles) {
    begin();
    HdCacheGiSolver& solver = cache();
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(solver.addRecord(makeRecord(Pos(u(rng), u(rng), u(rng)), Dir(0, 0, 1),
                                                Dir(0, 0, 1), 1.f, XYZ(u(rng) + 1.f))));
    }
    ScratchDir dir;
    const std::string original = dir.path("original.dat");
    {
        FileWriter out;
        out.openReplacing(original);
        solver.save(out);
        out.commit();
    }
    const std::string pristine = ScratchDir::read(original);
    int loaded = 0, refused = 0;
    for (int trial = 0; trial < 600; ++trial) {
        std::string bytes = pristine;
        switch (trial % 4) {
            case 0: bytes.resize(std::size_t(rng() % (bytes.size() + 1))); break;
            case 1:
                for (int f = 1 + int(rng() % 8); f > 0; --f) {
                    bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
                }
                break;
            case 2: {
                const std::uint32_t counts[2] = {
                    std::uint32_t(rng()), std::uint32_t(trial % 8 == 2 ? rng() % 64 : rng())};
                std::memcpy(bytes.data(), counts, sizeof counts);
                break;
            }
            default: bytes += std::string(std::size_t(rng() % 130), char(rng()));
        }
        const std::string path = dir.write("damaged.dat", bytes);
        const std::string named = inputFormatFile([&] {
            FileReader file(path);
            solver.load(file);
        });
        (named.empty() ? loaded : refused)++;
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// The cache file's errors name it: a missing file to load, a file that cannot be written, and
// the default "C:/secondaryGI.dat", which names no writable place here.
TEST_F(HdCacheTest, MissingOrUnwritableCacheFileIsAnErrorNamingIt) {
    PropertyDescriptor::init();
    EXPECT_EQ(PropertyDescriptor::get("gi.secondaryFile")->defaultValue.text, "C:/secondaryGI.dat");
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    setInt(PropertyId::GI_HD_CACHE_PT_SAMPLES, 4);
    addFloorBoxAndAreaLight();
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string file;
        bool load;
    } cases[] = {
        {"missing file to load", dir.path("missing.dat"), true},
        {"no such directory", dir.path("nowhere/cache.dat"), false},
        {"default file", "C:/secondaryGI.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.set(PropertyId::GI_SECONDARY_FILE, PropertyValue::ofString(c.file));
        settings.set(PropertyId::GI_LOAD_SECONDARY, PropertyValue::ofBool(c.load));
        settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(!c.load));
        begin();
        EXPECT_EQ(fileAccessName([&] { engine.renderFrame(NEW_CAMERA); }), c.file);
        endRender();
    }
}

namespace {

// Path tracing keeps no data: with it as the secondary solver, saving leaves a cache file made
// before untouched (no empty file replaces it) and loading needs no file.
TEST_F(HdCacheTest, SolversWithoutDataLeaveTheCacheFileAlone) {
    setInt(PropertyId::GI_SECONDARY_SOLVER, 1);
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    addFloorBoxAndAreaLight();
    ScratchDir dir;
    const std::string kept = dir.write("kept.dat", "a cache saved before");
    const struct {
        std::string file;
        bool load;
    } cases[] = {{kept, false}, {dir.path("missing.dat"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        settings.set(PropertyId::GI_SECONDARY_FILE, PropertyValue::ofString(c.file));
        settings.set(PropertyId::GI_LOAD_SECONDARY, PropertyValue::ofBool(c.load));
        settings.set(PropertyId::GI_SAVE_SECONDARY, PropertyValue::ofBool(!c.load));
        begin();
        EXPECT_NO_THROW(engine.renderFrame(NEW_CAMERA));
        endRender();
    }
    EXPECT_EQ(ScratchDir::read(kept), "a cache saved before");
}

}  // namespace
