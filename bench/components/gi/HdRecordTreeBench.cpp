#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "components/gi/hdCache/HdRecordTree.h"

// The HD cache's search at the size of a full cache: 100k records uniform in the unit cube, and
// the three nearest within a radius that holds about ten of them, one interpolation's search.
// Built balanced, and grown by single inserts as records arrive while rendering.
namespace {

constexpr int RECORD_COUNT = 100000;
constexpr int QUERY_COUNT = 1 << 14;

std::vector<HdRecord> randomRecords(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<HdRecord> records(std::size_t(count), HdRecord{});
    for (HdRecord& r : records) {
        for (float& c : r.position) c = u(rng);
    }
    return records;
}

void query(benchmark::State& state, bool inserted) {
    const std::vector<HdRecord> records = randomRecords(RECORD_COUNT, 1);
    const std::vector<HdRecord> queries = randomRecords(QUERY_COUNT, 2);
    HdRecordTree tree;
    if (inserted) {
        for (int i = 0; i < RECORD_COUNT; ++i) tree.insert(records.data(), i);
    } else {
        tree.build(records.data(), RECORD_COUNT);
    }
    // N 4/3 pi r^3 = 10 gives r = 0.0288.
    const float radiusSquared = 0.00083f;
    HdRecordTree::Neighbour found[3];
    int i = 0;
    for (auto _ : state) {
        const HdRecord& q = queries[std::size_t(i++ & (QUERY_COUNT - 1))];
        const Pos p(q.position[0], q.position[1], q.position[2]);
        benchmark::DoNotOptimize(tree.findNearest(records.data(), p, radiusSquared, 3, found));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HdRecordTreeQueryBuilt(benchmark::State& state) { query(state, false); }
BENCHMARK(BM_HdRecordTreeQueryBuilt);

void BM_HdRecordTreeQueryInserted(benchmark::State& state) { query(state, true); }
BENCHMARK(BM_HdRecordTreeQueryInserted);

}  // namespace
