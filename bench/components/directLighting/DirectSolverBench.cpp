#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "components/directLighting/CombinedDirectSolver.h"
#include "components/directLighting/LightTreeSolver.h"
#include "host/SettingsStore.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/TriangleLight.h"
#include "scene/materials/ShadeContext.h"

// One direct-light solver call of 128 samples (the lighting engine's batch) among 10,000 small
// triangle lights, from 64 shading points on a floor in turn: the light tree against the
// combined solver; then the same samples one per call, and the selection probabilities of
// lights found by BSDF samples. Reported as samples per second.
namespace {

constexpr int BATCH = 128;
constexpr int POINTS = 64;
constexpr int LIGHTS = 10000;

// Triangles of varied brightness over a 20 x 20 ceiling, most facing down.
struct ManyLights {
    std::vector<std::unique_ptr<TriangleLight>> owned;
    Rarazo::Stack<Abstract::Light*, int> lights;
    std::vector<Vector2> u;
    std::vector<Pos> points;

    ManyLights() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.f, 1.f);
        for (int i = 0; i < LIGHTS; ++i) {
            const Pos c(20.f * uni(rng) - 10.f, 20.f * uni(rng) - 10.f, 3.f + uni(rng));
            const float down = uni(rng) < 0.8f ? -1.f : 1.f;
            const Rarazo::Animated<Pos> v[3] = {c, c + Dir(0.1f, 0.f, 0.02f * uni(rng)),
                                                c + Dir(0.f, 0.1f * down, 0.f)};
            owned.push_back(
                std::make_unique<TriangleLight>(0, 0.f, XYZ(0.1f * std::pow(100.f, uni(rng))), v));
            lights.push(owned.back().get());
        }
        for (int i = 0; i < BATCH * POINTS; ++i) u.emplace_back(uni(rng), uni(rng));
        for (int i = 0; i < POINTS; ++i) {
            points.emplace_back(20.f * uni(rng) - 10.f, 20.f * uni(rng) - 10.f, 0.f);
        }
    }
};

const ManyLights& scene() {
    static const ManyLights s;
    return s;
}

void run(benchmark::State& state, const Abstract::DirectLightingSolver& solver) {
    const ManyLights& s = scene();
    Rarazo::ShadeContext ctx;
    LightSample out[BATCH];
    Pos points[BATCH];
    int p = 0;
    for (auto _ : state) {
        Rarazo::LocalLightDistribution work;
        solver.sample(ctx, s.points[std::size_t(p)], Dir(0, 0, 1), work, BATCH,
                      &s.u[std::size_t(p * BATCH)], out, points);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(points);
        p = (p + 1) % POINTS;
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// The same 128 samples drawn one per call, each from its own shading point, as most path
// vertices draw them.
void runSingle(benchmark::State& state, const Abstract::DirectLightingSolver& solver) {
    const ManyLights& s = scene();
    Rarazo::ShadeContext ctx;
    LightSample out;
    Pos point;
    int p = 0;
    for (auto _ : state) {
        Rarazo::LocalLightDistribution work;
        for (int i = 0; i < BATCH; ++i) {
            const std::size_t at = std::size_t((p + i) % POINTS);
            solver.sample(ctx, s.points[at], Dir(0, 0, 1), work, 1,
                          &s.u[std::size_t(p * BATCH + i)], &out, &point);
            benchmark::DoNotOptimize(out);
            benchmark::DoNotOptimize(point);
        }
        p = (p + 1) % POINTS;
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// 128 selection probabilities of lights drawn at random, as emitters found by BSDF samples ask
// for them.
void runProbability(benchmark::State& state, const Abstract::DirectLightingSolver& solver) {
    const ManyLights& s = scene();
    Rarazo::ShadeContext ctx;
    int p = 0;
    for (auto _ : state) {
        Rarazo::LocalLightDistribution work;
        for (int i = 0; i < BATCH; ++i) {
            const std::size_t at = std::size_t((p + i) % POINTS);
            const int light = int(s.u[std::size_t(p * BATCH + i)].x * float(LIGHTS)) % LIGHTS;
            benchmark::DoNotOptimize(solver.selectionProbability(*s.lights[light], ctx,
                                                                 s.points[at], Dir(0, 0, 1), work));
        }
        p = (p + 1) % POINTS;
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

const BoundingBox<Pos> BOUNDS(Pos(-10, -10, 0), Pos(10, 10, 4));

// The solver under test, set up over the lights: the light tree (true) or the combined solver.
std::unique_ptr<Abstract::DirectLightingSolver> makeSolver(bool tree) {
    PropertyDescriptor::init();
    static const SettingsStore settings;  // the engine's defaults
    std::unique_ptr<Abstract::DirectLightingSolver> solver;
    if (tree) {
        solver = std::make_unique<LightTreeSolver>();
    } else {
        solver = std::make_unique<CombinedDirectSolver>(settings);
    }
    solver->init(scene().lights, BOUNDS);
    return solver;
}

// `measure` is run, runSingle or runProbability.
void BM_Solver(benchmark::State& state, bool tree,
               void (*measure)(benchmark::State&, const Abstract::DirectLightingSolver&)) {
    const std::unique_ptr<Abstract::DirectLightingSolver> solver = makeSolver(tree);
    measure(state, *solver);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Solver, LightTree, true, run);
BENCHMARK_CAPTURE(BM_Solver, Combined, false, run);
BENCHMARK_CAPTURE(BM_Solver, LightTreeSingle, true, runSingle);
BENCHMARK_CAPTURE(BM_Solver, CombinedSingle, false, runSingle);
BENCHMARK_CAPTURE(BM_Solver, LightTreeProbability, true, runProbability);
BENCHMARK_CAPTURE(BM_Solver, CombinedProbability, false, runProbability);
