#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "components/gi/photonMap/PhotonTree.h"

namespace {

// `count` photons: uniform in the unit cube, or with `grid` on a coarse lattice, so that many
// share coordinates with the splitting planes (ties on both sides of a median), and each
// photon's power holding its original number.
std::vector<Photon> makePhotons(int count, bool grid, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::uniform_int_distribution<int> cell(0, 4);
    std::vector<Photon> photons(std::size_t(count), Photon{});
    for (int i = 0; i < count; ++i) {
        Photon& p = photons[std::size_t(i)];
        p.position =
            grid ? Pos(float(cell(rng)) * 0.25f, float(cell(rng)) * 0.25f, float(cell(rng)) * 0.25f)
                 : Pos(u(rng), u(rng), u(rng));
        p.power = XYZ(float(i), 0.f, 0.f);
    }
    return photons;
}

// The squared distances of the at most k nearest photons within the radius, by brute force.
std::vector<float> bruteForce(const std::vector<Photon>& photons, const Pos& q, float r2, int k) {
    std::vector<float> d;
    for (const Photon& p : photons) {
        const float d2 = lengthSqr(p.position - q);
        if (d2 < r2) d.push_back(d2);
    }
    std::sort(d.begin(), d.end());
    if (int(d.size()) > k) d.resize(std::size_t(k));
    return d;
}

struct TreeCase {
    const char* name;
    int count;
    bool grid;
    int threads;
};

class PhotonTreeTest : public ::testing::TestWithParam<TreeCase> {};

}  // namespace

// Queries of every size against brute force: the same distances (the tree may break ties
// differently), the heap's top the farthest when full, and every index pointing at a photon of
// that distance. Every photon has one node, with its position.
TEST_P(PhotonTreeTest, FindsTheNearestPhotonsWithinTheRadius) {
    const TreeCase& c = GetParam();
    const std::vector<Photon> original = makePhotons(c.count, c.grid, 7);
    std::vector<PhotonTree::Node> tree;
    PhotonTree::build(original.data(), c.count, tree, c.threads);

    ASSERT_EQ(tree.size(), std::size_t(c.count));
    std::vector<int> numbers;
    for (const PhotonTree::Node& node : tree) {
        numbers.push_back(node.photon());
        const Pos& at = original[std::size_t(node.photon())].position;
        EXPECT_EQ(Pos(node.p[0], node.p[1], node.p[2]), at);
    }
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(numbers[std::size_t(i)], i);

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.1f, 1.1f);
    const std::pair<int, float> queries[] = {{1, 0.01f}, {8, 0.05f},  {50, 0.02f},
                                             {50, 10.f}, {200, 0.1f}, {3, 1e-6f}};
    std::vector<PhotonTree::Neighbour> found(200);
    for (int q = 0; q < 40; ++q) {
        const Pos at(u(rng), u(rng), u(rng));
        for (const auto& [k, r2] : queries) {
            const std::vector<float> want = bruteForce(original, at, r2, k);
            const int n = PhotonTree::findNearest(tree, at, r2, k, found.data());
            ASSERT_EQ(n, int(want.size())) << "k " << k << " r2 " << r2;
            std::vector<float> got;
            for (int i = 0; i < n; ++i) {
                const PhotonTree::Neighbour& f = found[std::size_t(i)];
                EXPECT_EQ(f.distanceSquared,
                          lengthSqr(original[std::size_t(f.index)].position - at));
                got.push_back(f.distanceSquared);
            }
            if (n > 0) {
                EXPECT_EQ(found[0].distanceSquared, *std::max_element(got.begin(), got.end()));
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "k " << k << " r2 " << r2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PhotonTreeTest,
    ::testing::Values(TreeCase{"Empty", 0, false, 1}, TreeCase{"OneLeaf", 5, false, 1},
                      TreeCase{"Uniform", 3000, false, 1}, TreeCase{"Lattice", 3000, true, 1},
                      TreeCase{"UniformOnFourThreads", 100000, false, 4},
                      TreeCase{"LatticeOnTwoThreads", 100000, true, 2}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// The tree is a function of the photons alone: built on one thread or several, the nodes
// end in the same order with the same split axes.
TEST(PhotonTree, ThreadsBuildTheSameTree) {
    const std::vector<Photon> photons = makePhotons(150000, false, 3);
    std::vector<PhotonTree::Node> one, two;
    PhotonTree::build(photons.data(), int(photons.size()), one, 1);
    PhotonTree::build(photons.data(), int(photons.size()), two, 2);
    ASSERT_EQ(one.size(), two.size());
    for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i].word, two[i].word) << i;
}
