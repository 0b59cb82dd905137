#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "scene/lights/DeformedSphereLight.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/PointLight.h"
#include "scene/lights/SphereLight.h"
#include "scene/lights/TriangleLight.h"
#include "scene/lights/TriangleTexLight.h"

// sampleIllumination throughput per light kind, in batches of 16 samples as the direct-light
// solver asks for them, from 64 shading points in turn. Reported as samples per second.
namespace {

constexpr int BATCH = 16;
constexpr int POINTS = 64;
constexpr int UNIFORMS = 4096;

struct Inputs {
    std::vector<Vector2> u;
    std::vector<Pos> points;

    /// Shading points scattered above `centre` (on the emitting side of the triangles) at
    /// distances `near`..`far`.
    Inputs(const Pos& centre, float near, float far) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(0.f, 1.f);
        for (int i = 0; i < UNIFORMS; ++i) u.emplace_back(uni(rng), uni(rng));
        for (int i = 0; i < POINTS; ++i) {
            const Dir d = normalize(Dir(uni(rng) - 0.5f, uni(rng) - 0.5f, uni(rng) + 0.1f));
            points.push_back(centre + d * (near + (far - near) * uni(rng)));
        }
    }
};

void run(benchmark::State& state, const Abstract::Light& light, const Inputs& in) {
    LightSample out[BATCH];
    Pos points[BATCH];
    int k = 0, p = 0;
    for (auto _ : state) {
        light.sampleIllumination(0.3f, in.points[p], &in.u[k], BATCH, out, points);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(points);
        k = (k + BATCH) & (UNIFORMS - 1);
        p = (p + 1) & (POINTS - 1);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

const Rarazo::Animated<Pos> CORNERS[3] = {Pos(-1, -1, 2), Pos(1, -1, 2), Pos(0, 1, 2)};

void BM_Point(benchmark::State& state) {
    const PointLight light(true, XYZ(1.f), Pos(0, 0, 2));
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

void BM_SphereCone(benchmark::State& state) {
    const SphereLight light(XYZ(1.f), Pos(0, 0, 2), 0.5f);
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

void BM_SphereArea(benchmark::State& state) {
    const SphereLight light(XYZ(1.f), Pos(0, 0, 2), 0.001f);
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

void BM_DeformedSphereCone(benchmark::State& state) {
    const DeformedSphereLight light(XYZ(1.f),
                                    AffineTm(0.5f, 0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.8f, 2));
    run(state, light, Inputs(Pos(0, 0, 2), 1.5f, 5.f));
}

void BM_DeformedSphereArea(benchmark::State& state) {
    const DeformedSphereLight light(
        XYZ(1.f), AffineTm(0.0004f, 0.0001f, 0, 0, 0, 0.0001f, 0, 0, 0, 0, 0.0002f, 2));
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

void BM_Triangle(benchmark::State& state) {
    const TriangleLight light(int(state.range(0)), float(state.range(1)), XYZ(1.f), CORNERS);
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

void BM_TriangleTex(benchmark::State& state) {
    const int n = int(state.range(0));
    const TriangleTexLight light(1, 0.f, CORNERS, TriangleTexLight::bake(n, [](const Vector2& sq) {
                                     return XYZ(sq.x * sq.y + 0.01f);
                                 }));
    run(state, light, Inputs(Pos(0, 0, 2), 1.f, 5.f));
}

}  // namespace

BENCHMARK(BM_Point);
BENCHMARK(BM_SphereCone);
BENCHMARK(BM_SphereArea);
BENCHMARK(BM_DeformedSphereCone);
BENCHMARK(BM_DeformedSphereArea);
BENCHMARK(BM_Triangle)->ArgNames({"method", "k"})->Args({0, 0})->Args({1, 0})->Args({0, 4});
BENCHMARK(BM_TriangleTex)->ArgName("n")->Arg(8)->Arg(100);
