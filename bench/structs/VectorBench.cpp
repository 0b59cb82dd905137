#include <benchmark/benchmark.h>

#include <random>

#include "structs/AffineTm.h"
#include "structs/colors/ColorTransform.h"
#include "utils/adt/Stack.h"

namespace {

constexpr int COUNT = 4096;

Rarazo::Stack<Dir> randomDirs(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    Rarazo::Stack<Dir> dirs;
    dirs.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) dirs.push(Dir(u(rng), u(rng), u(rng)));
    return dirs;
}

void BM_Dot(benchmark::State& state) {
    const Rarazo::Stack<Dir> a = randomDirs(1), b = randomDirs(2);
    for (auto _ : state) {
        float sum = 0.f;
        for (int i = 0; i < COUNT; ++i) sum += dot(a[i], b[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Dot);

void BM_Cross(benchmark::State& state) {
    const Rarazo::Stack<Dir> a = randomDirs(1), b = randomDirs(2);
    Rarazo::Stack<Dir> out(COUNT);
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) out[i] = cross(a[i], b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Cross);

void BM_Normalize(benchmark::State& state) {
    const Rarazo::Stack<Dir> a = randomDirs(3);
    Rarazo::Stack<Dir> out(COUNT);
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) out[i] = normalize(a[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Normalize);

void BM_AffinePointTransform(benchmark::State& state) {
    const Rarazo::Stack<Dir> a = randomDirs(4);
    Rarazo::Stack<Pos> out(COUNT);
    const AffineTm tm(0.8f, -0.6f, 0.f, 1.f, 0.6f, 0.8f, 0.f, 2.f, 0.f, 0.f, 1.f, 3.f);
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) out[i] = tm * Pos(a[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_AffinePointTransform);

void BM_RgbToXyz(benchmark::State& state) {
    const Rarazo::Stack<Dir> a = randomDirs(5);
    Rarazo::Stack<XYZ> out(COUNT);
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) out[i] = rgbToXyz(Rgb(a[i].m));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_RgbToXyz);

}  // namespace
