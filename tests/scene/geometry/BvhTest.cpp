#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/Exception.h"
#include "scene/geometry/Bvh.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "tests/scene/geometry/AccTestSupport.h"

namespace {

using namespace AccTest;

std::unique_ptr<Bvh> buildBvh(Core& core, SceneGeometryGroup& group) {
    SahBvhBuilder builder;
    return std::unique_ptr<Bvh>(static_cast<Bvh*>(builder.build(core.build, group)));
}

/// Checks the layout invariants of a built tree over `group`: inner nodes link to later nodes
/// (the left child right after its parent), leaf ranges partition [0, n), every box holds its
/// children's boxes and its primitives' boxes, no leaf is deeper than the builder's bound.
void expectWellFormed(const Bvh& bvh, const SceneGeometryGroup& group) {
    const int n = group.primitiveCount();
    std::vector<int> covered(n, 0);
    std::function<void(std::uint32_t, int)> visit = [&](std::uint32_t index, int depth) {
        ASSERT_LE(depth, SahBvhBuilder::MAX_DEPTH);
        const BvhNode& node = bvh.nodes[int(index)];
        const BoundingBox<Pos> box = node.box();
        if (node.isLeaf()) {
            ASSERT_LE(node.first(), node.end());
            ASSERT_LE(node.end(), std::uint32_t(n));
            for (std::uint32_t i = node.first(); i < node.end(); ++i) {
                ++covered[i];
                const BoundingBox<Pos> p = group.primitives[int(i)]->getBBox(group);
                EXPECT_TRUE(box.contains(p.min) && box.contains(p.max)) << i;
            }
            return;
        }
        ASSERT_EQ(node.left(), index + 1);
        ASSERT_GT(node.right(), index + 1);
        ASSERT_LT(node.right(), std::uint32_t(bvh.nodes.size()));
        for (std::uint32_t child : {node.left(), node.right()}) {
            const BoundingBox<Pos> c = bvh.nodes[int(child)].box();
            EXPECT_TRUE(box.contains(c.min) && box.contains(c.max));
            visit(child, depth + 1);
        }
    };
    visit(0, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(covered[i], 1) << "primitive position " << i;
}


TEST(SahBvhBuilder, SmallGroupIsOneLeafAtTheRoot) {
    Core core;
    for (int count : {0, 1, 2}) {
        SceneGeometryGroup group;
        for (int i = 0; i < count; ++i) {
            addTriangle(group, Pos(0, 0, float(i)), Pos(1, 0, float(i)), Pos(0, 1, float(i)));
        }
        auto bvh = buildBvh(core, group);
        ASSERT_EQ(bvh->nodes.size(), 1) << count;
        EXPECT_TRUE(bvh->nodes[0].isLeaf());
        EXPECT_EQ(bvh->nodes[0].a, 0x80000000u);
        EXPECT_EQ(bvh->nodes[0].b, std::uint32_t(count));
        EXPECT_EQ(bvh->getCost(), float(count));
        EXPECT_EQ(bvh->getBBox().isEmpty(), count == 0);
    }
}

TEST(SahBvhBuilder, EmptyGroupMissesEveryQuery) {
    Core core;
    SceneGeometryGroup group;
    auto bvh = buildBvh(core, group);
    SceneInstance instance;
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        float time;
        const LimitedRay ray =
            randomRay(rng, BoundingBox<Pos>(Pos::NEGATIVE_ONES, Pos::ONES), time);
        RayHit hit;
        EXPECT_FALSE(bvh->intersect(time, ray, hit));
        EXPECT_EQ(bvh->getTransmittance(time, ray, instance), XYZ::WHITE);
    }
}

/// Counts getBBox calls, to see that a rejected build reads no primitive.
class CountingTriangle : public Triangle {
public:
    explicit CountingTriangle(int* calls)
        : Triangle(0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0), calls(calls) {}
    BoundingBox<Pos> getBBox(const SceneGeometryGroup& g) const override {
        ++*calls;
        return Triangle::getBBox(g);
    }
    int* calls;
};

TEST(SahBvhBuilder, MinimumLeafSizeAboveMaximumThrowsBeforeTouchingTheGroup) {
    Core core;
    core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, 7);
    core.setInt(PropertyId::BVH_LEAF_SIZE_MAX, 6);
    SceneGeometryGroup group;
    group.vertices.push(Pos(0, 0, 0));
    group.vertices.push(Pos(1, 0, 0));
    group.vertices.push(Pos(0, 1, 0));
    int calls = 0;
    std::vector<Abstract::Primitive*> before;
    for (int i = 0; i < 20; ++i) {
        group.push(std::make_unique<CountingTriangle>(&calls));
        before.push_back(group.primitives[i]);
    }
    SahBvhBuilder builder;
    try {
        delete builder.build(core.build, group);
        FAIL();
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_EQ(e.getMessage(),
                  "Illegal settings:\nBVH minimum leaf size bigger than maximum size\n");
    }
    EXPECT_EQ(calls, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(group.primitives[i], before[size_t(i)]);
}

TEST(SahBvhBuilder, TreeIsWellFormedAndLeavesAddressTheReorderedList) {
    Core core;
    std::mt19937 rng(11);
    std::unique_ptr<SceneGeometryGroup> group(randomGroup(rng, 3000, 5, false));
    std::set<Abstract::Primitive*> before(group->primitives.begin(), group->primitives.end());
    auto bvh = buildBvh(core, *group);
    EXPECT_EQ(std::set<Abstract::Primitive*>(group->primitives.begin(), group->primitives.end()),
              before);
    expectWellFormed(*bvh, *group);
    EXPECT_GT(bvh->nodes.size(), 1000);
    EXPECT_EQ(bvh->getBBox(), group->bounds());
    // A useful tree costs far less than testing everything.
    EXPECT_LT(bvh->getCost(), 0.05f * 3000.f);
    EXPECT_GT(bvh->getCost(), 1.f);
}

TEST(SahBvhBuilder, CostOfATwoLeafTree) {
    Core core;
    core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, 1);
    SceneGeometryGroup group;
    addTriangle(group, Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0));
    addTriangle(group, Pos(5, 0, 0), Pos(6, 0, 0), Pos(5, 1, 0));
    auto bvh = buildBvh(core, group);
    ASSERT_EQ(bvh->nodes.size(), 3);
    // Leaves: unit squares of area 2 (flat boxes); root: 6 x 1 x 0, area 12.
    EXPECT_FLOAT_EQ(bvh->getCost(), 1.f + (1.f * 2.f + 1.f * 2.f) / 12.f);
}

TEST(SahBvhBuilder, ProgressIsReportedAndAbortLeavesAStructureThatMisses) {
    Core core;
    core.setInt(PropertyId::BUFFER_UPDATE_INTERVAL, 0);
    std::mt19937 rng(5);
    std::unique_ptr<SceneGeometryGroup> group(randomGroup(rng, 500, 0, false));
    auto bvh = buildBvh(core, *group);
    ASSERT_FALSE(core.logger.fractions.empty());
    for (float f : core.logger.fractions) {
        EXPECT_GT(f, 0.f);
        EXPECT_LE(f, 1.f);
    }
    EXPECT_TRUE(std::is_sorted(core.logger.fractions.begin(), core.logger.fractions.end()));

    core.context.abort = true;
    const std::vector<Abstract::Primitive*> before(group->primitives.begin(),
                                                   group->primitives.end());
    std::reverse(group->primitives.begin(), group->primitives.end());
    std::vector<Abstract::Primitive*> reversed(group->primitives.begin(), group->primitives.end());
    auto aborted = buildBvh(core, *group);
    EXPECT_EQ(std::vector<Abstract::Primitive*>(group->primitives.begin(), group->primitives.end()),
              reversed)
        << "an aborted build does not reorder the list";
    ASSERT_EQ(aborted->nodes.size(), 1);
    RayHit hit;
    LimitedRay ray;
    ray.origin = Pos(-5, 0, 0);
    ray.direction = Dir(1, 0, 0);
    ray.tMax = INFINITY;
    EXPECT_FALSE(aborted->intersect(0.f, ray, hit));
}

// Degenerate inputs that make a plain SAH recursion as deep as the primitive count: identical
// primitives (every split peels one off) and a chain of nested slivers. The tree must stay
// within the traversal stack and agree with the naive structure.
TEST(SahBvhBuilder, DegenerateScenesStayWithinTheDepthBound) {
    struct Case {
        const char* name;
        std::function<void(SceneGeometryGroup&)> fill;
    };
    const Case cases[] = {
        {"identical triangles",
         [](SceneGeometryGroup& g) {
             for (int i = 0; i < 5000; ++i) {
                 addTriangle(g, Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0));
             }
         }},
        {"identical centroids, growing sizes",
         [](SceneGeometryGroup& g) {
             for (int i = 1; i <= 5000; ++i) {
                 const float s = 0.001f * float(i);
                 addTriangle(g, Pos(-s, -s, 0), Pos(s, -s, 0), Pos(0, 2 * s, 0));
             }
         }},
        {"nested sliver chain",
         [](SceneGeometryGroup& g) {
             for (int i = 1; i <= 20000; ++i) {
                 const float x = 0.01f * float(i);
                 addTriangle(g, Pos(0, 0, 0), Pos(x, 0.001f, 0), Pos(x, 0, 0.001f));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core core;
        SceneGeometryGroup group;
        c.fill(group);
        auto bvh = buildBvh(core, group);
        EXPECT_LE(bvh->depth(), SahBvhBuilder::MAX_DEPTH);
        expectWellFormed(*bvh, group);
        NaiveAccStructure naive(group);
        expectSameNearestHits(naive, *bvh, 17, 300, /*manyTies=*/true);
    }
}

// Rays along the axes have infinite reciprocal components; from an origin in a box face plane
// the slab test meets 0 * inf.
TEST(Bvh, AxisParallelRaysFromBoxPlanes) {
    Core core;
    core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, 1);
    SceneGeometryGroup group;
    for (int i = 0; i < 8; ++i) {
        const float x = float(i);
        addTriangle(group, Pos(x, 0, 0), Pos(x + 1, 0, 0), Pos(x, 1, 0));
        addTriangle(group, Pos(x, 0, 1), Pos(x + 1, 0, 1), Pos(x, 1, 1));
    }
    auto bvh = buildBvh(core, group);
    NaiveAccStructure naive(group);
    const float points[][2] = {{0, 0}, {0.5f, 0.25f}, {1, 0.25f}, {3, 0}, {7.5f, 0.5f}, {8, 0}};
    for (const auto& [x, y] : points) {
        {
            for (float dz : {1.f, -1.f}) {
                LimitedRay ray;
                ray.origin = Pos(x, y, dz > 0 ? -1.f : 2.f);
                ray.direction = Dir(0, 0, dz);
                ray.tMax = INFINITY;
                RayHit a, b;
                ASSERT_TRUE(naive.intersect(0.f, ray, a)) << x << " " << y;
                ASSERT_TRUE(bvh->intersect(0.f, ray, b)) << x << " " << y;
                EXPECT_EQ(a.geometry.t(), b.geometry.t());
                EXPECT_EQ(a.geometry.t(), 1.f);
            }
        }
    }
}

// Two children whose boxes the ray enters at the same distance: the right one is visited first,
// the left one is popped after it; the nearest hit is found either way.
TEST(Bvh, EqualEntryDistancesGiveTheNearestHit) {
    Core core;
    core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, 1);
    core.setInt(PropertyId::BVH_LEAF_SIZE_MAX, 2);
    for (float farFirst : {0.f, 1.f}) {
        SceneGeometryGroup group;
        // Same box [0,1]^3, the triangles tilted against each other: along x = y = 0.2 one is
        // at z = 0.4, the other at z = 0.6.
        const float zA = farFirst > 0 ? 1.f : 0.f;
        addTriangle(group, Pos(0, 0, zA), Pos(1, 0, 1 - zA), Pos(0, 1, 1 - zA));
        addTriangle(group, Pos(0, 0, 1 - zA), Pos(1, 0, zA), Pos(0, 1, zA));
        auto bvh = buildBvh(core, group);
        ASSERT_EQ(bvh->nodes.size(), 3);
        NaiveAccStructure naive(group);
        LimitedRay ray;
        ray.origin = Pos(0.2f, 0.2f, -1.f);
        ray.direction = Dir(0, 0, 1);
        ray.tMax = INFINITY;
        RayHit a, b;
        ASSERT_TRUE(naive.intersect(0.f, ray, a));
        ASSERT_TRUE(bvh->intersect(0.f, ray, b));
        EXPECT_EQ(a.primitive, b.primitive);
        EXPECT_FLOAT_EQ(b.geometry.t(), 1.4f);
    }
}

// The four-wide copy that nearest-hit queries traverse holds every leaf of the binary tree exactly
// once, under the leaf's own box; every child box of a wide node holds the boxes below it, and
// the copy is no deeper than the binary tree.
TEST(Bvh, WideCopyHoldsEveryLeafOnceUnderItsBox) {
    const struct {
        int count, leafSizeMin, leafSizeMax;
    } cases[] = {{3000, 2, 6}, {500, 1, 2}, {2, 2, 6}, {0, 2, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Core core;
        core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, c.leafSizeMin);
        core.setInt(PropertyId::BVH_LEAF_SIZE_MAX, c.leafSizeMax);
        std::mt19937 rng(21);
        std::unique_ptr<SceneGeometryGroup> group(randomGroup(rng, c.count, 0, false));
        auto bvh = buildBvh(core, *group);
        std::map<std::pair<std::uint32_t, std::uint32_t>, BoundingBox<Pos>> leaves;
        for (const BvhNode& n : bvh->nodes) {
            if (n.isLeaf()) leaves[{n.first(), n.end()}] = n.box();
        }
        ASSERT_FALSE(bvh->wideNodes.isEmpty());
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> seen;
        int deepest = 0;
        std::function<void(std::uint32_t, const BoundingBox<Pos>*, int)> visit =
            [&](std::uint32_t index, const BoundingBox<Pos>* parent, int depth) {
                deepest = std::max(deepest, depth);
                const BvhWideNode& node = bvh->wideNodes[int(index)];
                for (int k = 0; k < 4; ++k) {
                    if (node.child[k] == BvhWideNode::EMPTY) continue;
                    const BoundingBox<Pos> box(Pos(node.lo[0][k], node.lo[1][k], node.lo[2][k]),
                                               Pos(node.hi[0][k], node.hi[1][k], node.hi[2][k]));
                    if (parent && !box.isEmpty()) {
                        EXPECT_TRUE(parent->contains(box.min) && parent->contains(box.max));
                    }
                    if (node.child[k] & BvhWideNode::LEAF_BIT) {
                        const std::pair<std::uint32_t, std::uint32_t> range{
                            node.child[k] & ~BvhWideNode::LEAF_BIT, node.end[k]};
                        ++seen[range];
                        ASSERT_TRUE(leaves.count(range)) << range.first << ", " << range.second;
                        EXPECT_EQ(box, leaves[range]);
                    } else {
                        ASSERT_GT(node.child[k], index);
                        ASSERT_LT(node.child[k], std::uint32_t(bvh->wideNodes.size()));
                        visit(node.child[k], &box, depth + 1);
                    }
                }
            };
        visit(0, nullptr, 0);
        EXPECT_EQ(seen.size(), leaves.size());
        for (const auto& [range, times] : seen) EXPECT_EQ(times, 1) << range.first;
        EXPECT_LE(deepest, bvh->depth());
    }
}

// The property that matters: the hierarchy finds exactly the naive structure's nearest hits.
TEST(Bvh, SameNearestHitsAsTheNaiveStructure) {
    struct Case {
        std::uint32_t seed;
        int count;
        int sphereEvery;
        bool motion;
        int leafSizeMin, leafSizeMax;
    };
    const Case cases[] = {
        {1, 2000, 4, false, 2, 6}, {2, 2000, 3, true, 2, 6}, {3, 500, 0, false, 1, 2},
        {4, 3000, 7, true, 4, 16}, {5, 40, 2, true, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Core core;
        core.setInt(PropertyId::BVH_LEAF_SIZE_MIN, c.leafSizeMin);
        core.setInt(PropertyId::BVH_LEAF_SIZE_MAX, c.leafSizeMax);
        std::mt19937 rng(c.seed);
        std::unique_ptr<SceneGeometryGroup> group(
            randomGroup(rng, c.count, c.sphereEvery, c.motion));
        auto bvh = buildBvh(core, *group);
        EXPECT_EQ(bvh->allTriangles, c.sphereEvery == 0);
        NaiveAccStructure naive(*group);
        EXPECT_EQ(naive.getCost(), float(c.count));
        EXPECT_EQ(naive.getBBox(), bvh->getBBox());
        expectSameNearestHits(naive, *bvh, c.seed * 7, 3000);
    }
}

}  // namespace
