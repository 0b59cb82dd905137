#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "components/gi/photonMap/PhotonTree.h"

// The photon map's k-d tree: building it over 1M and 10M photons uniform in the unit cube on
// one and two threads (the map builds on as many as the render pool has), and the lookup of one
// estimate, the 50 nearest within a radius that holds about 100 of them.
namespace {

std::vector<Photon> randomPhotons(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<Photon> photons(std::size_t(count), Photon{});
    for (Photon& p : photons) p.position = Pos(u(rng), u(rng), u(rng));
    return photons;
}

void BM_PhotonTreeBuild(benchmark::State& state) {
    const std::vector<Photon> photons = randomPhotons(int(state.range(0)), 1);
    for (auto _ : state) {
        // A new array each time, as the map allocates one per build.
        std::vector<PhotonTree::Node> nodes;
        PhotonTree::build(photons.data(), int(photons.size()), nodes, int(state.range(1)));
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PhotonTreeBuild)
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({10000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PhotonTreeQuery(benchmark::State& state) {
    const int count = int(state.range(0));
    std::vector<Photon> photons = randomPhotons(count, 1);
    std::vector<PhotonTree::Node> nodes;
    PhotonTree::build(photons.data(), count, nodes, 2);
    const std::vector<Photon> queries = randomPhotons(1 << 14, 2);
    // N 4/3 pi r^3 = 100.
    const float r = std::cbrt(100.f / (count * 4.18879f));
    std::vector<PhotonTree::Neighbour> found(50);
    int i = 0;
    for (auto _ : state) {
        const Pos& q = queries[std::size_t(i++ & ((1 << 14) - 1))].position;
        benchmark::DoNotOptimize(PhotonTree::findNearest(nodes, q, r * r, 50, found.data()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhotonTreeQuery)->Arg(1000000)->Arg(10000000);

}  // namespace
