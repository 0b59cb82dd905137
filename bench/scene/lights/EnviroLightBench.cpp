#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/RivavoDizo.h"
#include "scene/lights/EnviroLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/maps/EnvironmentMap.h"

// Environment lights on a photograph-like map: a sky gradient, a dark ground and a small sun of
// a few texels 50000 times brighter than the sky.
//   BM_EnviroSample/<sampler>: sampleIllumination in batches of 16 (directions per second).
//   BM_EnviroRadiance/<sampler>: getRadiance along random directions, the query of every ray
//     that leaves the scene and of MIS weights (queries per second).
//   BM_EnviroIrradiance/<sampler>: efficiency of the irradiance estimate of a plane facing up
//     from 16 samples, 1 / (variance x seconds per estimate), against uniform sphere directions
//     reading the same map ("uniform" here is the map sampled uniformly, not a constant sky).
//   BM_EnviroBuild/<width>/<sampler>: tabulating a width x width/2 map at the default resolution
//     and building the sampler's distribution (rows on the library's pool, 2 threads here).
namespace {

constexpr int BATCH = 16;
constexpr int UNIFORMS = 4096;

Rarazo::Bitmap<XYZ> photograph(int width) {
    const int height = width / 2;
    Rarazo::Bitmap<XYZ> image(width, height);
    for (int x = 0; x < width; ++x) {
        const float u = (x + 0.5f) / float(width);
        for (int y = 0; y < height; ++y) {
            const float v = (y + 0.5f) / float(height);
            XYZ c = v < 0.5f ? XYZ(0.4f + v, 0.5f + 0.6f * v, 1.2f - v) : XYZ(0.2f, 0.18f, 0.15f);
            const float du = (u - 0.6f) * 2.f, dv = v - 0.3f;
            if (du * du + dv * dv < 2.5e-5f) c = XYZ(50000.f, 48000.f, 45000.f);
            image(x, y) = c;
        }
    }
    return image;
}

struct Fixture {
    std::unique_ptr<EnvironmentMap> map;
    std::unique_ptr<Abstract::Light> light;
    std::vector<Vector2> u;
    std::vector<Dir> directions;

    Fixture(int sampler, int width) {
        RivavoDizo::initLib();
        map = std::make_unique<EnvironmentMap>(photograph(width), 0.f, 1.f);
        const ColorOrMap<XYZ> env(XYZ::BLACK, 1.f, map.get());
        const Pos center(0.f);
        switch (sampler) {
            case 0:
                light = std::make_unique<EnviroLight<FastSampler>>(
                    FastSampler(std::make_unique<EnviroTable>(env, 1000), 0.005f), center, 10.f);
                break;
            case 1:
                light = std::make_unique<EnviroLight<PreciseSampler>>(
                    PreciseSampler(std::make_unique<EnviroTable>(env, 1000)), center, 10.f);
                break;
            default:
                light = std::make_unique<EnviroLight<UniformSampler>>(UniformSampler(XYZ(1.f)),
                                                                      center, 10.f);
        }
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(0.f, 1.f);
        for (int i = 0; i < UNIFORMS; ++i) {
            u.emplace_back(uni(rng), uni(rng));
            directions.push_back(UniformSampler::direction(u.back()));
        }
    }
};

const char* const NAMES[] = {"fast", "precise", "uniform"};

void BM_EnviroSample(benchmark::State& state) {
    const Fixture f(int(state.range(0)), 4096);
    state.SetLabel(NAMES[state.range(0)]);
    LightSample out[BATCH];
    Pos points[BATCH];
    int k = 0;
    for (auto _ : state) {
        f.light->sampleIllumination(0.f, Pos(0.1f, 0.2f, 0.f), &f.u[k], BATCH, out, points);
        benchmark::DoNotOptimize(out);
        k = (k + BATCH) & (UNIFORMS - 1);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_EnviroRadiance(benchmark::State& state) {
    const Fixture f(int(state.range(0)), 4096);
    state.SetLabel(NAMES[state.range(0)]);
    int k = 0;
    for (auto _ : state) {
        const LightRadiance r = f.light->getRadiance(0.f, Pos(0.1f, 0.2f, 0.f), f.directions[k]);
        benchmark::DoNotOptimize(r);
        k = (k + 1) & (UNIFORMS - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EnviroIrradiance(benchmark::State& state) {
    const int sampler = int(state.range(0));
    const Fixture f(sampler, 4096);
    state.SetLabel(NAMES[sampler]);
    const Pos p(0.1f, 0.2f, 0.f);
    LightSample out[BATCH];
    Pos points[BATCH];
    Vector2 u[BATCH];
    // Fresh random numbers for every estimate: a fixed table would make the rare sun hits of
    // uniform sampling the same few every time.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0.f, 1.f);
    double sum = 0.0, sumSqr = 0.0;
    std::int64_t estimates = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double e = 0.0;
        for (Vector2& v : u) v = Vector2(uni(rng), uni(rng));
        if (sampler == 2) {
            for (int i = 0; i < BATCH; ++i) {
                const Dir d = UniformSampler::direction(u[i]);
                e += double(f.map->radiance(d).average()) * std::max(0.f, d.z) * 4.0 * M_PI;
            }
        } else {
            f.light->sampleIllumination(0.f, p, u, BATCH, out, points);
            for (int i = 0; i < BATCH; ++i) {
                if (!(out[i].pdf() > 0.f)) continue;
                const Dir d = normalize(points[i] - p);
                e += double(out[i].radiance().average()) * std::max(0.f, d.z) / out[i].pdf();
            }
        }
        e /= BATCH;
        benchmark::DoNotOptimize(e);
        sum += e;
        sumSqr += e * e;
        ++estimates;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mean = sum / double(estimates);
    const double variance = sumSqr / double(estimates) - mean * mean;
    state.counters["irradiance"] = mean;
    state.counters["variance"] = variance;
    state.counters["efficiency"] = 1.0 / (variance * seconds / double(estimates));
}

void BM_EnviroBuild(benchmark::State& state) {
    RivavoDizo::initLib();
    const int width = int(state.range(0));
    const EnvironmentMap map(photograph(width), 0.f, 1.f);
    const ColorOrMap<XYZ> env(XYZ::BLACK, 1.f, const_cast<EnvironmentMap*>(&map));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (state.range(1) == 0) {
            const FastSampler fast(std::make_unique<EnviroTable>(env, 1000), 0.005f);
            benchmark::DoNotOptimize(fast.patches().size());
        } else {
            const PreciseSampler precise(std::make_unique<EnviroTable>(env, 1000));
            benchmark::DoNotOptimize(precise.average());
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

}  // namespace

BENCHMARK(BM_EnviroSample)->ArgName("sampler")->DenseRange(0, 2);
BENCHMARK(BM_EnviroRadiance)->ArgName("sampler")->DenseRange(0, 2);
BENCHMARK(BM_EnviroIrradiance)->ArgName("sampler")->DenseRange(0, 2);
BENCHMARK(BM_EnviroBuild)
    ->ArgNames({"width", "sampler"})
    ->ArgsProduct({{4096, 16384}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
