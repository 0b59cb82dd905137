#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "utils/adt/HashGrid.h"
#include "utils/adt/Stack.h"

// The vertex-merging grid at the size of a VCM iteration: a build over 1M light vertices, and
// range queries at the radius that finds about 10 of them (uniform in the unit cube, so N 4/3 pi
// r^3 = 10), the merging of one camera vertex.
namespace {

constexpr int POINT_COUNT = 1 << 20;
constexpr int QUERY_COUNT = 1 << 16;
constexpr float POINTS_PER_QUERY = 10.f;

const Rarazo::Stack<Pos>& randomPoints(int count, unsigned seed) {
    static Rarazo::Stack<Pos> points[2];
    Rarazo::Stack<Pos>& p = points[seed % 2];
    if (p.size() != count) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        p.clear();
        p.reserve(count);
        for (int i = 0; i < count; ++i) p.push(Pos(u(rng), u(rng), u(rng)));
    }
    return p;
}

float radiusForTenPoints() {
    return std::cbrt(POINTS_PER_QUERY * 3.f / (4.f * std::numbers::pi_v<float> * POINT_COUNT));
}

void BM_HashGridBuild(benchmark::State& state) {
    const Rarazo::Stack<Pos>& points = randomPoints(POINT_COUNT, 1);
    Rarazo::HashGrid grid;
    for (auto _ : state) {
        // Every build after the first reuses the arrays, as the iterations of a render do.
        grid.build(points.data(), points.size(), radiusForTenPoints());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINT_COUNT);
}
BENCHMARK(BM_HashGridBuild)->Unit(benchmark::kMillisecond);

void BM_HashGridQuery(benchmark::State& state) {
    const Rarazo::Stack<Pos>& points = randomPoints(POINT_COUNT, 1);
    const Rarazo::Stack<Pos>& queries = randomPoints(QUERY_COUNT, 2);
    Rarazo::HashGrid grid;
    grid.build(points.data(), points.size(), radiusForTenPoints());
    long long found = 0;
    for (auto _ : state) {
        long long sum = 0;
        for (const Pos& q : queries)
            grid.query(q, [&](int i) {
                sum += i;
                ++found;
            });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * QUERY_COUNT);
    state.counters["points/query"] = double(found) / double(state.iterations() * QUERY_COUNT);
}
BENCHMARK(BM_HashGridQuery)->Unit(benchmark::kMillisecond);

}  // namespace
