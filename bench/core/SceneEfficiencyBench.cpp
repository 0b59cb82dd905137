// Noise per second on the generated benchmark scenes (scripts/gen_bench_scenes.py writes them
// into build/bench-scenes, or into $RARAZO_BENCH_SCENES):
//
// - cornell     the Lambertian Cornell box, one path per camera sample, bounce limit 64;
// - manylights  a floor and blocks under 10,000 small emitters;
// - mesh1m      a 1M-triangle rock under a uniform white sky;
// - envmesh     the scanned bunny, white Lambertian 0.8, under a uniform white sky.
//
// The Cornell box is also rendered by the light tracer (renderer 1), the path tracer on the
// particle job (renderer 4) and VCM (renderer 3), whose samples are light paths and camera paths.
//
// Each run renders the scene twice, a fixed number of progressive passes with two seeds, and
// reports per render:
// - samples/s and rays/s (wall clock, all render threads);
// - embree/s: the rate of raw Embree (rtcIntersect1, rtcOccluded1) on the rays of one pass of the
//   engine, recorded and traced again through the same Embree scene on as many threads, and
//   rays/embree, the engine's ray rate over it: what a path costs beyond its rays;
// - variance: mean over pixels and colour channels of (a - b)^2 / 2 for the two renders a and b,
//   an estimate of the per-pixel variance that needs no reference image;
// - efficiency: 1 / (variance x seconds per render), the figure two methods are compared by.
// Ratios between runs of one invocation are what counts: the machines drift between runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/PropertyIds.h"
#include "bench/support/SceneFileSession.h"
#include "core/Exception.h"
#include "core/Stats.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/embree/EmbreeBvh.h"
#include "scene/geometry/primitives/LimitedRay.h"

namespace {

std::string scenesDir() {
    if (const char* dir = std::getenv("RARAZO_BENCH_SCENES")) return dir;
    return RARAZO_BENCH_SCENES_DIR;
}

struct Variant {
    const char* scene;
    int passes;      ///< progressive passes per render
    int resolution;  ///< square image side
    int threads;
    int samples;      ///< pathtracingSamples; 0 keeps the scene's
    int directMode;   ///< gi.pathtracing.directMode; -1 keeps the default
    int lightSolver;  ///< directLightSolver; -1 keeps the default
    int renderer = -1;  ///< renderer; -1 keeps the scene's
};

struct Render {
    double seconds = 0;
    std::uint64_t samples = 0, rays = 0;
    std::vector<float> pixels;  ///< linear RGB
};

// Forwards every query to the structure it wraps and keeps the rays (nearest-hit and shadow) of
// a render, up to a limit, so that raw Embree can trace the very same rays.
class RayRecorder : public Abstract::AccStructure {
public:
    struct Recorded {
        RTCRay ray;
        bool shadow;
    };

    RayRecorder(Abstract::AccStructure& inner, std::size_t limit) : inner(inner), limit(limit) {}

    BoundingBox<Pos> getBBox() const override { return inner.getBBox(); }
    float getCost() const override { return inner.getCost(); }
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override {
        record(time, ray, false);
        return inner.intersect(time, ray, hit);
    }
    XYZ getTransmittance(float time, const LimitedRay& ray,
                         const SceneInstance& instance) const override {
        record(time, ray, true);
        return inner.getTransmittance(time, ray, instance);
    }

    mutable std::vector<Recorded> rays;

private:
    void record(float time, const LimitedRay& ray, bool shadow) const {
        const std::lock_guard<std::mutex> guard(lock);
        if (rays.size() < limit) rays.push_back(Recorded{toEmbreeRay(ray, time), shadow});
    }

    Abstract::AccStructure& inner;
    std::size_t limit;
    mutable std::mutex lock;
};

// One scene read once, rendered by sessions opened one after another on the same structures.
class SceneBench : public SceneFileSession {
public:
    SceneBench(const std::string& path, const Variant& v) : SceneFileSession(path), variant(v) {
        const int side = v.resolution;
        setInt(PropertyId::IMAGE_WIDTH, side);
        setInt(PropertyId::IMAGE_HEIGHT, side);
        setInt(PropertyId::IMAGE_REGION_END_X, side);
        setInt(PropertyId::IMAGE_REGION_END_Y, side);
        setInt(PropertyId::NUM_THREADS, v.threads);
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, v.passes);
        setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 0);
        settings.set(PropertyId::RENDERSTAMP_USE, PropertyValue::ofBool(false));
        if (v.samples > 0) setInt(PropertyId::PATHTRACING_SAMPLES, v.samples);
        if (v.directMode >= 0) setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, v.directMode);
        if (v.lightSolver >= 0) setInt(PropertyId::DIRECT_LIGHT_SOLVER, v.lightSolver);
        if (v.renderer >= 0) setInt(PropertyId::RENDERER, v.renderer);
    }

    Render render(int seed) {
        setInt(PropertyId::RANDOM_SEED, seed);
        begin();
        Render r;
        const std::uint64_t samples = globalStats.sum(STAT_SAMPLES);
        const std::uint64_t rays = globalStats.sum(STAT_RAYS);
        const auto start = std::chrono::steady_clock::now();
        engine.renderFrame(NEW_CAMERA);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.samples = globalStats.sum(STAT_SAMPLES) - samples;
        r.rays = globalStats.sum(STAT_RAYS) - rays;
        engine.endSession();
        const int side = variant.resolution;
        r.pixels.reserve(std::size_t(side) * std::size_t(side) * 3);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const Rgb c = frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y);
                for (int k = 0; k < 3; ++k) r.pixels.push_back(c[k]);
            }
        }
        return r;
    }

    /// Records the rays of one pass on one thread, for `rawEmbreeRate` (once the structures are
    /// built by a first render).
    void recordRays() {
        auto* bvh = dynamic_cast<EmbreeBvh*>(context.accStructure);
        if (!bvh || !bvh->scene || bvh->others || context.instancesStructure) return;
        RayRecorder recorder(*bvh, 4000000);
        context.accStructure = &recorder;
        setInt(PropertyId::NUM_THREADS, 1);
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
        render(1);
        setInt(PropertyId::NUM_THREADS, variant.threads);
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, variant.passes);
        context.accStructure = bvh;
        recorded = std::move(recorder.rays);
    }

    /// Times the recorded rays are traced, so that the timing outlasts starting the threads.
    static constexpr std::size_t REPLAYS = 8;

    /// Rays per second of raw Embree (rtcIntersect1 and rtcOccluded1, no filter, a plain context)
    /// tracing the recorded rays through the scene's own Embree scene, shared out among `threads`
    /// threads; 0 when nothing was recorded.
    double rawEmbreeRate(int threads) const {
        const auto* bvh = dynamic_cast<const EmbreeBvh*>(context.accStructure);
        if (recorded.empty() || !bvh) return 0.0;
        std::atomic<std::uint64_t> hits{0};
        auto work = [&](int t) {
            std::uint64_t found = 0;
            for (std::size_t k = std::size_t(t); k < REPLAYS * recorded.size();
                 k += std::size_t(threads)) {
                const std::size_t i = k % recorded.size();
                RTCIntersectContext ctx;
                rtcInitIntersectContext(&ctx);
                if (recorded[i].shadow) {
                    RTCRay r = recorded[i].ray;
                    rtcOccluded1(bvh->scene, &ctx, &r);
                    found += r.tfar < 0.f;
                } else {
                    RTCRayHit rh;
                    rh.ray = recorded[i].ray;
                    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(bvh->scene, &ctx, &rh);
                    found += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                }
            }
            hits += found;
        };
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
        for (std::thread& t : pool) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(hits.load());
        return double(REPLAYS * recorded.size()) / seconds;
    }

    std::vector<RayRecorder::Recorded> recorded;
    Variant variant;
};

void BM_SceneEfficiency(benchmark::State& state, Variant v) {
    RivavoDizo::initLib();
    const std::string path = scenesDir() + "/" + v.scene + "/" + v.scene + ".scn";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("no scene " + path + ": run scripts/gen_bench_scenes.py").c_str());
        return;
    }
    SceneBench bench(path, v);
    double seconds = 0, variance = 0, embree = 0;
    std::uint64_t samples = 0, rays = 0;
    int seed = 1;
    for (auto _ : state) {
        Render a, b;
        try {
            a = bench.render(seed++);
            b = bench.render(seed++);
        } catch (const Exception::Abstract& e) {
            state.SkipWithError(e.getMessage().c_str());
            return;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        seconds += a.seconds + b.seconds;
        samples += a.samples + b.samples;
        rays += a.rays + b.rays;
        double sum = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) {
            const double d = double(a.pixels[i]) - double(b.pixels[i]);
            sum += d * d;
        }
        variance += sum / double(a.pixels.size()) / 2.0;
        if (bench.recorded.empty()) bench.recordRays();
        embree += bench.rawEmbreeRate(v.threads);
    }
    const double n = double(state.iterations());
    const double perRender = seconds / (2 * n);
    state.counters["s/render"] = perRender;
    state.counters["samples/s"] = double(samples) / seconds;
    state.counters["rays/s"] = double(rays) / seconds;
    state.counters["rays/sample"] = samples ? double(rays) / double(samples) : 0.0;
    state.counters["embree/s"] = embree / n;
    state.counters["rays/embree"] = embree > 0 ? double(rays) / seconds / (embree / n) : 0.0;
    state.counters["variance"] = variance / n;
    state.counters["efficiency"] = variance > 0 ? 1.0 / (variance / n * perRender) : 0.0;
}

// name suffix, variant
const std::pair<const char*, Variant> VARIANTS[] = {
    {"cornell/threads:1", {"cornell", 2, 256, 1, 0, -1, -1}},
    {"cornell/threads:2", {"cornell", 4, 256, 2, 0, -1, -1}},
    // The light tracer, and the path tracer on the particle job.
    {"cornell/renderer:1", {"cornell", 4, 256, 2, 0, -1, -1, 1}},
    {"cornell/renderer:4", {"cornell", 4, 256, 2, 0, -1, -1, 4}},
    {"cornell/renderer:3", {"cornell", 4, 256, 2, 0, -1, -1, 3}},
    {"manylights/solver:0", {"manylights", 2, 256, 2, 0, -1, 0}},
    {"manylights/solver:1", {"manylights", 2, 256, 2, 0, -1, 1}},
    {"mesh1m/threads:1", {"mesh1m", 4, 256, 1, 1, -1, -1}},
    {"mesh1m/threads:2", {"mesh1m", 8, 256, 2, 1, -1, -1}},
    {"envmesh/samples:1/threads:1", {"envmesh", 8, 256, 1, 1, -1, -1}},
    {"envmesh/samples:1/threads:2", {"envmesh", 8, 256, 2, 1, -1, -1}},
    {"envmesh/samples:1/directMode:2", {"envmesh", 16, 256, 2, 1, -1, -1}},
    {"envmesh/samples:1/directMode:1", {"envmesh", 16, 256, 2, 1, 1, -1}},
    {"envmesh/samples:16/directMode:2", {"envmesh", 4, 256, 2, 0, -1, -1}},
    {"envmesh/samples:16/directMode:1", {"envmesh", 4, 256, 2, 0, 1, -1}},
};

const bool registered = [] {
    for (const auto& [name, variant] : VARIANTS) {
        benchmark::RegisterBenchmark((std::string("BM_SceneEfficiency/") + name).c_str(),
                                     BM_SceneEfficiency, variant)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace
