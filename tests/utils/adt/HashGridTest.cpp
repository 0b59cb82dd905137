#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Exception.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/HashGrid.h"

namespace {

using Rarazo::HashGrid;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<Pos> uniform(int count, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<Pos> points;
    for (int i = 0; i < count; ++i) points.emplace_back(u(rng), u(rng), u(rng));
    return points;
}

/// Tight clusters around a few centres, as light vertices gather on small lit patches.
std::vector<Pos> clustered(int count, unsigned seed) {
    const std::vector<Pos> centres = uniform(12, -1.f, 1.f, seed + 1);
    std::mt19937 rng(seed);
    std::normal_distribution<float> offset(0.f, 0.01f);
    std::vector<Pos> points;
    for (int i = 0; i < count; ++i) {
        const Pos& c = centres[i % centres.size()];
        points.push_back(c + Dir(offset(rng), offset(rng), offset(rng)));
    }
    return points;
}

/// Points on the plane z = 1, where every cell of a query but the nearest layer is empty.
std::vector<Pos> planar(int count, unsigned seed) {
    std::vector<Pos> points = uniform(count, 0.f, 1.f, seed);
    for (Pos& p : points) p.z = 1.f;
    return points;
}

bool within(const Pos& q, const Pos& p, float radius) {
    const Dir d = q - p;
    return dot(d, d) <= radius * radius;
}

/// Queries the grid at each of `queries` and expects every point of `points` within `radius` to
/// be visited exactly once and no other.
void expectBruteForceVisits(const HashGrid& grid, const std::vector<Pos>& points,
                            const std::vector<Pos>& queries, float radius,
                            const std::string& label) {
    std::vector<int> visits(points.size());
    int inRange = 0;
    for (const Pos& p : queries) {
        std::fill(visits.begin(), visits.end(), 0);
        grid.query(p, [&](int i) { ++visits.at(i); });
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int expected = within(points[i], p, radius) ? 1 : 0;
            inRange += expected;
            ASSERT_EQ(visits[i], expected)
                << label << ": point " << i << " (" << points[i].x << ", " << points[i].y << ", "
                << points[i].z << ") from query (" << p.x << ", " << p.y << ", " << p.z << ")";
        }
    }
    // A case whose queries find nothing would pass with a grid that visits nothing.
    if (!points.empty()) {
        EXPECT_GT(inRange, 0) << label;
    }
}

/// The stored points themselves (found at distance 0), points jittered around them by up to 2 r,
/// and points spread over the bounds and a little beyond.
std::vector<Pos> queriesFor(const std::vector<Pos>& points, float radius, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Pos> queries;
    if (points.empty()) return uniform(20, -1.f, 1.f, seed);
    std::uniform_real_distribution<float> jitter(-2.f * radius, 2.f * radius);
    std::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);
    BoundingBox<Pos> box;
    for (const Pos& p : points) box.include(p);
    for (int i = 0; i < 40; ++i) {
        const Pos& q = points[pick(rng)];
        queries.push_back(q);
        queries.push_back(q + Dir(jitter(rng), jitter(rng), jitter(rng)));
    }
    const Dir margin = box.diagonal() * 0.1f + Dir(radius);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < 40; ++i) {
        const Dir t(u(rng), u(rng), u(rng));
        queries.push_back(box.min - margin + (box.diagonal() + 2.f * margin) * t);
    }
    return queries;
}

struct PointSet {
    const char* name;
    std::vector<Pos> points;
};

std::vector<PointSet> pointSets() {
    return {
        {"empty", {}},
        {"one point", {Pos(0.25f, -0.5f, 3.f)}},
        // Two points far apart in a table of two buckets: the cells around each share buckets.
        {"two far points", {Pos(0.f, 0.f, 0.f), Pos(5.f, -7.f, 11.f)}},
        {"coincident", std::vector<Pos>(300, Pos(0.3f, -2.f, 5.f))},
        {"uniform", uniform(1000, -1.f, 1.f, 7)},
        {"clustered", clustered(1000, 8)},
        {"planar", planar(600, 9)},
        // Coordinates whose own rounding error dwarfs the smaller radii.
        {"far from the origin", uniform(500, 1e7f, 1e7f + 100.f, 10)},
        // An extent that overflows to infinity: the cells clamp to the grid's resolution.
        {"both ends of the float range",
         {Pos(-3e38f, 0.f, 1.f), Pos(3e38f, 0.f, 1.f), Pos(0.f, 0.f, 1.f), Pos(1e-3f, 0.f, 1.f),
          Pos(2.9e38f, 1.f, 1.f)}},
    };
}

TEST(HashGrid, VisitsExactlyThePointsWithinTheRadius) {
    // From far below the point spacing (about 0.03 for the uniform set) to far above the set.
    const float radii[] = {1e-5f, 0.004f, 0.03f, 0.1f, 0.7f, 50.f, 1e18f};
    // One grid for all cases, so that every build reuses arrays of an earlier, different set.
    HashGrid grid;
    unsigned seed = 100;
    for (const PointSet& set : pointSets()) {
        for (float radius : radii) {
            grid.build(set.points.data(), int(set.points.size()), radius);
            const std::string label = std::string(set.name) + ", r = " + std::to_string(radius);
            EXPECT_EQ(grid.size(), int(set.points.size())) << label;
            EXPECT_EQ(grid.radius(), radius) << label;
            expectBruteForceVisits(grid, set.points, queriesFor(set.points, radius, ++seed), radius,
                                   label);
        }
    }
}

TEST(HashGrid, CellsAreTwiceTheRadiusAndTheTableAPowerOfTwoAtLeastTheCount) {
    struct Case {
        int count;
        int buckets;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}};
    HashGrid grid;
    for (const Case& c : cases) {
        const std::vector<Pos> points = uniform(c.count, 0.f, 1.f, 3);
        grid.build(points.data(), c.count, 0.05f);
        EXPECT_EQ(grid.bucketCount(), c.buckets) << c.count;
        EXPECT_EQ(grid.cellSize(), 0.1f) << c.count;
    }
    // Where 2 r is below the coordinates' rounding error, the cells grow to 2^-20 of them.
    const std::vector<Pos> far = uniform(10, 1e7f, 1e7f + 1.f, 4);
    grid.build(far.data(), 10, 1e-3f);
    EXPECT_GE(grid.cellSize(), 1e7f * 0x1p-20f);
}

TEST(HashGrid, QueriesBeyondTheBoundsOrOfAnEmptyGridVisitNothing) {
    HashGrid grid;
    int visits = 0;
    auto count = [&](int) { ++visits; };
    grid.query(Pos::ZERO, count);  // never built
    grid.build(nullptr, 0, 1.f);
    grid.query(Pos::ZERO, count);
    EXPECT_EQ(visits, 0);

    const Pos points[] = {Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 1.f)};
    grid.build(points, 2, 0.5f);
    const Pos outside[] = {Pos(-0.51f, 0.f, 0.f), Pos(1.f, 1.f, 1.51f), Pos(NaN, 0.f, 0.f),
                           Pos(0.f, -INF, 0.f), Pos(1e30f, 1e30f, 1e30f)};
    for (const Pos& p : outside) grid.query(p, count);
    EXPECT_EQ(visits, 0);
    grid.query(Pos(-0.5f, 0.f, 0.f), count);  // on the sphere: |q - p|^2 <= r^2 includes it
    EXPECT_EQ(visits, 1);
}

TEST(HashGrid, ReadsPositionsThroughAnAccessorAndReportsTheCallersIndices) {
    // Vertices of a subpath store more than a position; the grid sees only what positionOf gives.
    struct Vertex {
        XYZ throughput;
        Pos position;
    };
    std::vector<Vertex> vertices;
    for (const Pos& p : uniform(200, 0.f, 1.f, 12)) vertices.push_back({XYZ::WHITE, p});
    // Non-finite positions are left out: nothing is within a finite distance of them.
    vertices[3].position = Pos(NaN, 0.5f, 0.5f);
    vertices[77].position = Pos(0.5f, INF, 0.5f);
    HashGrid grid;
    grid.build(int(vertices.size()), 0.2f, [&](int i) { return vertices[i].position; });
    EXPECT_EQ(grid.size(), 198);
    std::vector<Pos> positions;
    for (const Vertex& v : vertices) positions.push_back(v.position);
    expectBruteForceVisits(grid, positions, queriesFor(uniform(50, 0.f, 1.f, 13), 0.2f, 14), 0.2f,
                           "accessor");
}

TEST(HashGrid, RefusesABadRadiusOrCountAndKeepsTheLastBuild) {
    const std::vector<Pos> points = uniform(100, 0.f, 1.f, 5);
    HashGrid grid;
    grid.build(points.data(), 100, 0.1f);
    struct Case {
        float radius;
        int count;
        const char* named;  // what the message must name
    };
    const Case cases[] = {
        {0.f, 100, "not 0"},     {-1.f, 100, "not -1"},
        {NaN, 100, "not nan"},   {INF, 100, "not inf"},
        {-INF, 100, "not -inf"}, {1e19f, 100, "not 1e+19"},
        {0.1f, -1, "not -1"},    {0.1f, HashGrid::MAX_POINTS + 1, "not 1073741825"},
    };
    for (const Case& c : cases) {
        try {
            grid.build(points.data(), c.count, c.radius);
            ADD_FAILURE() << "accepted radius " << c.radius << ", count " << c.count;
        } catch (const Exception::IllegalSettings& e) {
            EXPECT_NE(e.getMessage().find("hash grid"), std::string::npos) << e.getMessage();
            EXPECT_NE(e.getMessage().find(c.named), std::string::npos) << e.getMessage();
        }
    }
    EXPECT_EQ(grid.radius(), 0.1f);
    expectBruteForceVisits(grid, points, queriesFor(points, 0.1f, 6), 0.1f, "after refusals");
}

TEST(HashGrid, ConcurrentQueriesAgreeWithASingleThread) {
    const std::vector<Pos> points = clustered(2000, 21);
    const std::vector<Pos> queries = queriesFor(points, 0.02f, 22);
    HashGrid grid;
    grid.build(points.data(), int(points.size()), 0.02f);
    auto visitSum = [&](std::size_t first, std::size_t step) {
        long long sum = 0;
        for (std::size_t q = first; q < queries.size(); q += step) {
            grid.query(queries[q], [&](int i) { sum += i + 1; });
        }
        return sum;
    };
    const long long expected = visitSum(0, 1);
    std::vector<long long> sums(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < sums.size(); ++t) {
        threads.emplace_back([&, t] { sums[t] = visitSum(t, sums.size()); });
    }
    for (std::thread& t : threads) t.join();
    long long total = 0;
    for (long long s : sums) total += s;
    EXPECT_EQ(total, expected);
    EXPECT_GT(expected, 0);
}

}  // namespace
