#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyDescriptor.h"
#include "core/Context.h"
#include "core/SessionStructures.h"
#include "scene/geometry/Bvh.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvh.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/Triangle.h"

// Acceleration structures over procedurally generated terrain meshes: build time, and rays per
// second on two threads for coherent (pinhole camera) and incoherent (random) rays.
namespace {

/// Every property at its default.
class DefaultSettings : public Abstract::Settings {
public:
    PropertyValue get(int id) const override {
        auto it = values.find(id);
        return it != values.end() ? it->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int id, const PropertyValue& value) override { values[id] = value; }
    std::unordered_map<int, PropertyValue> values;
};

class QuietLogger : public Abstract::Logger {
public:
    void progress(float) override {}
    void log(const std::string&, int) override {}
};

/// The context a builder reads its settings, logger and abort flag from.
struct BuildCore {
    BuildCore() {
        PropertyDescriptor::init();
        context.settings = &settings;
        context.logger = &logger;
        build = structureBuildContext(context);
    }
    DefaultSettings settings;
    QuietLogger logger;
    Context context;
    BuildContext build;
};

BuildCore& buildCore() {
    static BuildCore core;
    return core;
}

/// The baseline: the same triangles handed to Embree with the same device and build quality
/// as EmbreeBvh (the default settings), queried with no wrapper work beyond filling the ray.
class RawEmbree : public Abstract::AccStructure {
public:
    /// With `namePrimitive`, a hit also looks up the primitive it names, as every consumer of a
    /// hit must; without, the baseline is Embree alone.
    RawEmbree(const SceneGeometryGroup& group, bool namePrimitive)
        : group(group), namePrimitive(namePrimitive) {
        device = rtcNewDevice("tri_accel=bvh4.triangle4");
        // Embree's own account of what it allocates for the build (the shared vertices are not
        // among it; the index buffer is).
        rtcSetDeviceMemoryMonitorFunction(
            device,
            [](void* user, ssize_t delta, bool) {
                *static_cast<std::atomic<long long>*>(user) += delta;
                return true;
            },
            &bytes);
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_HIGH);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                   group.vertices.data(), 0, sizeof(Pos),
                                   std::size_t(group.vertices.size()));
        auto* index = static_cast<std::uint32_t*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12,
                                    std::size_t(group.primitiveCount())));
        for (int i = 0; i < group.primitiveCount(); ++i) {
            const auto& t = static_cast<const Triangle&>(*group.primitives[i]);
            for (int c = 0; c < 3; ++c) index[3 * i + c] = t.vertexIndex[c];
        }
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        RTCBounds b;
        rtcGetSceneBounds(scene, &b);
        bbox = BoundingBox<Pos>(Pos(b.lower_x, b.lower_y, b.lower_z),
                                Pos(b.upper_x, b.upper_y, b.upper_z));
    }
    ~RawEmbree() override {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    BoundingBox<Pos> getBBox() const override { return bbox; }
    float getCost() const override { return 1.f; }
    bool intersect(float, const LimitedRay& ray, RayHit& hit) const override {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        rh.ray = toEmbreeRay(ray, 0.f);
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hit.geometry.setT(rh.ray.tfar);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        if (namePrimitive) hit.primitive = group.primitives[int(rh.hit.primID)];
        return true;
    }
    XYZ getTransmittance(float, const LimitedRay&, const SceneInstance&) const override {
        return XYZ::WHITE;
    }

    std::atomic<long long> bytes{0};

private:
    const SceneGeometryGroup& group;
    bool namePrimitive;
    RTCDevice device;
    RTCScene scene;
    BoundingBox<Pos> bbox;
};

/// The structures under test, one line each.
struct StructureKind {
    const char* name;
    std::function<Abstract::AccStructure*(const BuildContext&, SceneGeometryGroup&)> build;
};

const StructureKind KINDS[] = {
    {"Bvh", [](const BuildContext& core,
               SceneGeometryGroup& g) { return SahBvhBuilder().build(core, g); }},
    {"EmbreeBvh", [](const BuildContext& core,
                     SceneGeometryGroup& g) { return EmbreeBvhBuilder().build(core, g); }},
    {"RawEmbree",
     [](const BuildContext&, SceneGeometryGroup& g) -> Abstract::AccStructure* {
         return new RawEmbree(g, false);
     }},
    {"RawEmbreeNamed",
     [](const BuildContext&, SceneGeometryGroup& g) -> Abstract::AccStructure* {
         return new RawEmbree(g, true);
     }},
};

/// A displaced terrain grid of about `triangles` triangles over [-1, 1]^2 (heights from a few
/// octaves of sines), sharing its vertices.
std::unique_ptr<SceneGeometryGroup> terrain(int triangles) {
    const int n = int(std::sqrt(float(triangles) / 2.f));
    auto g = std::make_unique<SceneGeometryGroup>();
    g->vertices.reserve((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = -1.f + 2.f * float(i) / float(n), y = -1.f + 2.f * float(j) / float(n);
            float h = 0.f, f = 1.f;
            for (int o = 0; o < 5; ++o, f *= 2.1f)
                h += std::sin(3.f * f * x + o) * std::cos(2.7f * f * y) / f;
            g->vertices.push(Pos(x, y, 0.15f * h));
        }
    }
    g->normals.push(Dir(0, 0, 1));
    g->primitives.reserve(2 * n * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int v = j * (n + 1) + i;
            g->primitives.push(
                new Triangle(v, v + 1, v + n + 2, 0, 0, 0, 0, 0, 0, false, false, false));
            g->primitives.push(
                new Triangle(v, v + n + 2, v + n + 1, 0, 0, 0, 0, 0, 0, false, false, false));
        }
    }
    return g;
}

/// Built once per (kind, size) and shared by the tracing benchmarks' threads.
struct Built {
    std::unique_ptr<SceneGeometryGroup> group;
    std::unique_ptr<Abstract::AccStructure> structure;
};

Built& built(int kind, int triangles) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, Built> cache;
    std::lock_guard<std::mutex> lock(mutex);
    Built& b = cache[{kind, triangles}];
    if (!b.structure) {
        b.group = terrain(triangles);
        b.structure.reset(KINDS[kind].build(buildCore().build, *b.group));
    }
    return b;
}

constexpr int IMAGE = 1024;

/// Primary ray of pixel (x, y) of a pinhole camera looking down at the terrain from above one
/// corner.
LimitedRay primaryRay(int x, int y) {
    const Pos eye(-1.6f, -1.6f, 1.2f);
    const Dir forward = normalize(Dir(1.6f, 1.6f, -1.3f));
    const Dir right = normalize(cross(forward, Dir(0, 0, 1)));
    const Dir up = cross(right, forward);
    const float u = (float(x) + 0.5f) / IMAGE * 2.f - 1.f,
                v = (float(y) + 0.5f) / IMAGE * 2.f - 1.f;
    LimitedRay ray;
    ray.origin = eye;
    ray.direction = normalize(forward + right * (0.6f * u) + up * (0.6f * v));
    ray.tMax = INFINITY;
    return ray;
}

/// Random origin in the structure's box, random direction.
LimitedRay randomRay(std::mt19937& rng, const BoundingBox<Pos>& box) {
    std::uniform_real_distribution<float> u(0.f, 1.f);
    LimitedRay ray;
    ray.origin = box.min + Dir(u(rng), u(rng), u(rng)) * box.diagonal();
    ray.direction = normalize(Dir(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f));
    ray.tMax = INFINITY;
    return ray;
}

void BM_Build(benchmark::State& state) {
    const int kind = int(state.range(0)), triangles = int(state.range(1));
    std::unique_ptr<SceneGeometryGroup> group = terrain(triangles);
    double bytes = 0.0;
    for (auto _ : state) {
        std::unique_ptr<Abstract::AccStructure> s(KINDS[kind].build(buildCore().build, *group));
        if (auto* bvh = dynamic_cast<Bvh*>(s.get()))
            bytes = double(bvh->nodes.size()) * sizeof(BvhNode) +
                    double(bvh->wideNodes.size()) * sizeof(BvhWideNode) +
                    double(bvh->corners.size()) * sizeof(Pos);
        if (auto* raw = dynamic_cast<RawEmbree*>(s.get())) bytes = double(raw->bytes.load());
        benchmark::DoNotOptimize(s.get());
    }
    state.SetLabel(KINDS[kind].name);
    state.counters["triangles"] = double(group->primitiveCount());
    // What the structure itself allocates (binary and wide nodes and cached corners for Bvh,
    // Embree's own allocations for raw Embree); the primitives and the shared vertices are the
    // scene's.
    if (bytes > 0) state.counters["bytesPerTriangle"] = bytes / group->primitiveCount();
}

void BM_Coherent(benchmark::State& state) {
    const int kind = int(state.range(0)), triangles = int(state.range(1));
    const Abstract::AccStructure& s = *built(kind, triangles).structure;
    long long rays = 0;
    for (auto _ : state) {
        int hits = 0;
        for (int y = state.thread_index(); y < IMAGE; y += state.threads()) {
            for (int x = 0; x < IMAGE; ++x) {
                RayHit hit;
                hits += s.intersect(0.f, primaryRay(x, y), hit);
            }
            rays += IMAGE;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(KINDS[kind].name);
    // One iteration traces raysPerIteration rays over both threads: rays/s = that / Time (real).
    state.counters["raysPerIteration"] = double(rays) / double(state.iterations());
}

void BM_Incoherent(benchmark::State& state) {
    const int kind = int(state.range(0)), triangles = int(state.range(1));
    const Abstract::AccStructure& s = *built(kind, triangles).structure;
    std::mt19937 rng(1234 + state.thread_index());
    constexpr int BATCH = 1 << 16;
    std::vector<LimitedRay> batch(BATCH);
    for (LimitedRay& r : batch) r = randomRay(rng, s.getBBox());
    long long rays = 0;
    for (auto _ : state) {
        int hits = 0;
        for (const LimitedRay& r : batch) {
            RayHit hit;
            hits += s.intersect(0.f, r, hit);
        }
        rays += BATCH;
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(KINDS[kind].name);
    // One iteration traces raysPerIteration rays over both threads: rays/s = that / Time (real).
    state.counters["raysPerIteration"] = double(rays) / double(state.iterations());
}

void allKinds(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < int(std::size(KINDS)); ++kind) {
        for (int triangles : {100'000, 1'000'000}) b->Args({kind, triangles});
    }
}

BENCHMARK(BM_Build)->Apply(allKinds)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Coherent)->Apply(allKinds)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Incoherent)->Apply(allKinds)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
