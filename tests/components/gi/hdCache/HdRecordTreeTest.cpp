#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "components/gi/hdCache/HdRecordTree.h"

namespace {

HdRecord at(float x, float y, float z) {
    HdRecord r{};
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    return r;
}

// The k nearest records within the radius by brute force, as (squared distance, index).
std::vector<std::pair<float, int>> bruteForce(const std::vector<HdRecord>& records, int count,
                                              const Pos& p, float radiusSquared, int k) {
    std::vector<std::pair<float, int>> all;
    for (int i = 0; i < count; ++i) {
        const float dx = records[i].position[0] - p.x, dy = records[i].position[1] - p.y,
                    dz = records[i].position[2] - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d <= radiusSquared) all.emplace_back(d, i);
    }
    std::sort(all.begin(), all.end());
    if (int(all.size()) > k) all.resize(std::size_t(k));
    return all;
}

// Compares the tree's answers with brute force at many random query points.
void expectSameAnswers(const HdRecordTree& tree, const std::vector<HdRecord>& records, int count,
                       std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    for (int q = 0; q < 200; ++q) {
        const Pos p(u(rng), u(rng), u(rng));
        const float radiusSquared = 0.5f * std::abs(u(rng));
        const int k = 1 + q % 10;
        HdRecordTree::Neighbour found[10];
        const int n = tree.findNearest(records.data(), p, radiusSquared, k, found);
        const auto want = bruteForce(records, count, p, radiusSquared, k);
        ASSERT_EQ(n, int(want.size())) << "query " << q;
        for (int i = 0; i < n; ++i) {
            // Ties may come in either order; the distances must agree.
            EXPECT_EQ(found[i].distanceSquared, want[std::size_t(i)].first) << "query " << q;
        }
    }
}

}  // namespace

// Whatever mix of balanced builds and single inserts made the tree, it finds exactly the k
// nearest records within the radius: random clouds, clouds with many records on one point
// (which no split separates), and records inserted in sorted order (which deepen the tree until
// leaves overflow).
TEST(HdRecordTree, NearestRecordsMatchBruteForce) {
    struct Case {
        const char* name;
        int built;     // records in the balanced build
        int inserted;  // records inserted one by one afterwards
        int layout;    // 0 random, 1 many duplicates, 2 sorted along a line
    } cases[] = {
        {"empty", 0, 0, 0},          {"inserts only", 0, 300, 0},
        {"build only", 500, 0, 0},   {"build then inserts", 400, 700, 0},
        {"duplicates", 100, 300, 1}, {"sorted inserts", 0, 3000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        std::vector<HdRecord> records;
        const int total = c.built + c.inserted;
        for (int i = 0; i < total; ++i) {
            if (c.layout == 1 && i % 3 != 0) {
                records.push_back(at(0.25f, -0.5f, 0.125f));
            } else if (c.layout == 2) {
                records.push_back(at(-1.f + 2.f * float(i) / float(total), 0.f, 0.f));
            } else {
                records.push_back(at(u(rng), u(rng), u(rng)));
            }
        }
        HdRecordTree tree;
        tree.build(records.data(), c.built);
        for (int i = c.built; i < total; ++i) tree.insert(records.data(), i);
        expectSameAnswers(tree, records, total, rng);
        if (c.layout == 2) {
            EXPECT_GT(tree.overflowCount(), 0u) << "sorted inserts reach the depth limit";
        }
        // A fresh build over everything answers the same, without overflow.
        tree.build(records.data(), total);
        EXPECT_EQ(tree.overflowCount(), 0u);
        expectSameAnswers(tree, records, total, rng);
    }
}
