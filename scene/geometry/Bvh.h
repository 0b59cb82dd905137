#pragma once

#include "api/AbstractVisualizer.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/BvhNode.h"
#include "scene/geometry/BvhWideNode.h"
#include "utils/adt/Stack.h"

class SceneGeometryGroup;

/// Bounding volume hierarchy over one geometry group, built by SahBvhBuilder. Leaves address
/// contiguous ranges of the group's primitive list, which the builder reorders accordingly.
class Bvh : public Abstract::AccStructure, public Visualisable {
public:
    /// An empty hierarchy over `group` (the builder appends the nodes); the group must outlive it.
    Bvh(const SceneGeometryGroup& group, const BoundingBox<Pos>& bbox) : group(group), bbox(bbox) {}

    BoundingBox<Pos> getBBox() const override { return bbox; }
    /// Surface area heuristic cost of the tree with unit costs per node step and per primitive
    /// test (MacDonald & Booth 1990): leaf = primitive count; inner node N with children L, R:
    /// 1 + (cost(L) SA(L) + cost(R) SA(R)) / SA(N). A node of zero area (all its primitives in
    /// one point or line) passes every ray that reaches it to both children.
    float getCost() const override;
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override;
    XYZ getTransmittance(float time, const LimitedRay& ray,
                         const SceneInstance& instance) const override;

    /// Levels below the root on the deepest path (0 for a lone leaf).
    int depth() const;

    const SceneGeometryGroup& group;
    Rarazo::Stack<BvhNode, int> nodes;  ///< node 0 is the root
    /// The four-wide copy of `nodes` that nearest-hit queries traverse (BvhWideNode::collapse);
    /// empty until the builder completes the tree, and queries then use `nodes`.
    Rarazo::Stack<BvhWideNode, int> wideNodes;
    BoundingBox<Pos> bbox;
    /// Every primitive is a static Triangle: leaves run the triangle test inline instead of a
    /// virtual call per ray-primitive test.
    bool allTriangles = false;
    /// With `allTriangles`: the corners of every triangle in list order, three per triangle. A
    /// leaf then reads its triangles' corners from one contiguous block instead of following
    /// primitive pointers and vertex indices (three dependent cache misses per triangle on
    /// incoherent rays), at 48 bytes per triangle.
    Rarazo::Stack<Pos, int> corners;

    /// Fills `corners` from the first `count` primitives of the group's list and its vertices
    /// (once the list is in its final order).
    void cacheCorners(int count);

private:
    template <bool TRIANGLES>
    bool intersectWith(float time, const LimitedRay& ray, RayHit& hit) const;
};

/// The SAH cost of the subtree at `node` of `nodes`; `leafCost(first, end)` gives a leaf's.
template <class LeafCost>
float bvhSahCost(const Rarazo::Stack<BvhNode, int>& nodes, std::uint32_t node,
                 LeafCost&& leafCost) {
    const BvhNode& n = nodes[int(node)];
    if (n.isLeaf()) return leafCost(n.first(), n.end());
    const BvhNode& l = nodes[int(n.left())];
    const BvhNode& r = nodes[int(n.right())];
    const float costL = bvhSahCost(nodes, n.left(), leafCost);
    const float costR = bvhSahCost(nodes, n.right(), leafCost);
    const float area = n.box().surfaceArea();
    if (!(area > 0.f)) return 1.f + costL + costR;
    return 1.f + (costL * l.box().surfaceArea() + costR * r.box().surfaceArea()) / area;
}
