#include "scene/geometry/Bvh.h"

#include <algorithm>

#include "misc/platform/Memory.h"
#include "scene/geometry/BvhTraversal.h"
#include "scene/geometry/BvhWideNode.h"
#include "scene/geometry/ShadowTransmittance.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/Triangle.h"

namespace {

int depthBelow(const Rarazo::Stack<BvhNode, int>& nodes, std::uint32_t node) {
    const BvhNode& n = nodes[int(node)];
    if (n.isLeaf()) return 0;
    return 1 + std::max(depthBelow(nodes, n.left()), depthBelow(nodes, n.right()));
}

/// Appends the wide node that stands for binary inner node `index` (and, depth first, the wide
/// nodes below it) to `wide`; returns its index.
std::uint32_t collapseInner(const Rarazo::Stack<BvhNode, int>& nodes, std::uint32_t index,
                            Rarazo::Stack<BvhWideNode, int>& wide) {
    // The children, left to right; the inner child of largest area gives way to its own
    // children until there are four.
    std::uint32_t children[4] = {nodes[int(index)].left(), nodes[int(index)].right()};
    int count = 2;
    while (count < 4) {
        int widest = -1;
        float widestArea = -1.f;
        for (int k = 0; k < count; ++k) {
            const BvhNode& n = nodes[int(children[k])];
            if (n.isLeaf()) continue;
            const float area = n.box().surfaceArea();
            if (widest < 0 || area > widestArea) {
                widest = k;
                widestArea = area;
            }
        }
        if (widest < 0) break;
        const BvhNode& n = nodes[int(children[widest])];
        for (int k = count; k > widest + 1; --k) children[k] = children[k - 1];
        children[widest] = n.left();
        children[widest + 1] = n.right();
        ++count;
    }
    const auto self = std::uint32_t(wide.size());
    BvhWideNode node;
    for (int k = 0; k < 4; ++k) {
        const bool used = k < count;
        for (int a = 0; a < 3; ++a) {
            node.lo[a][k] = used ? nodes[int(children[k])].min[a] : 0.f;
            node.hi[a][k] = used ? nodes[int(children[k])].max[a] : 0.f;
        }
        node.child[k] = BvhWideNode::EMPTY;
        node.end[k] = 0;
    }
    wide.push(node);
    for (int k = 0; k < count; ++k) {
        const BvhNode& n = nodes[int(children[k])];
        std::uint32_t child, end = 0;
        if (n.isLeaf()) {
            child = n.first() | BvhWideNode::LEAF_BIT;
            end = n.end();
        } else {
            child = collapseInner(nodes, children[k], wide);
        }
        wide[int(self)].child[k] = child;
        wide[int(self)].end[k] = end;
    }
    return self;
}

}  // namespace

Rarazo::Stack<BvhWideNode, int> BvhWideNode::collapse(const Rarazo::Stack<BvhNode, int>& nodes) {
    Rarazo::Stack<BvhWideNode, int> wide;
    if (nodes.isEmpty()) return wide;
    const BvhNode& root = nodes[0];
    if (!root.isLeaf()) {
        // At most one wide node per binary inner node (half the nodes); the room beyond what
        // the tree needs is never touched.
        Platform::reserveLarge(wide, nodes.size() / 2 + 1);
        collapseInner(nodes, 0, wide);
        return wide;
    }
    BvhWideNode node;
    for (int k = 0; k < 4; ++k) {
        for (int a = 0; a < 3; ++a) {
            node.lo[a][k] = root.min[a];
            node.hi[a][k] = root.max[a];
        }
        node.child[k] = BvhWideNode::EMPTY;
        node.end[k] = 0;
    }
    node.child[0] = root.first() | BvhWideNode::LEAF_BIT;
    node.end[0] = root.end();
    wide.push(node);
    return wide;
}

float Bvh::getCost() const {
    if (nodes.isEmpty()) return 0.f;
    return bvhSahCost(nodes, 0,
                      [](std::uint32_t first, std::uint32_t end) { return float(end - first); });
}

int Bvh::depth() const { return nodes.isEmpty() ? 0 : depthBelow(nodes, 0); }

template <bool TRIANGLES>
bool Bvh::intersectWith(float time, const LimitedRay& ray, RayHit& hit) const {
    Abstract::Primitive* const* primitives = group.primitives.data();
    LimitedRay r = ray;
    float tMax = ray.tMax;
    auto leaf = [&](std::uint32_t first, std::uint32_t end, float& tMax) {
        for (std::uint32_t i = first; i < end; ++i) {
            r.tMax = tMax;
            bool found;
            if constexpr (TRIANGLES) {
                const Pos* c = corners.data() + 3 * std::size_t(i);
                found = Triangle::intersectCorners(c[0], c[1], c[2], r, hit.geometry);
            } else {
                found = primitives[i]->intersect(time, r, group, hit.geometry);
            }
            if (found) {
                tMax = hit.geometry.t();
                hit.primitive = primitives[i];
            }
        }
    };
    if (!wideNodes.isEmpty()) {
        BvhWideTraversal::nearest(wideNodes.data(), ray, tMax, leaf);
    } else {
        BvhTraversal::nearest(nodes.data(), ray, tMax, leaf);
    }
    return tMax < ray.tMax;
}

void Bvh::cacheCorners(int count) {
    corners.clear();
    Platform::reserveLarge(corners, 3 * count);
    const Pos* vertices = group.vertices.data();
    for (int i = 0; i < count; ++i) {
        const auto& t = static_cast<const Triangle&>(*group.primitives[i]);
        for (int c = 0; c < 3; ++c) corners.push(vertices[t.vertexIndex[c]]);
    }
}

bool Bvh::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    return allTriangles ? intersectWith<true>(time, ray, hit)
                        : intersectWith<false>(time, ray, hit);
}

XYZ Bvh::getTransmittance(float time, const LimitedRay& ray, const SceneInstance& instance) const {
    Abstract::Primitive* const* primitives = group.primitives.data();
    ShadowTransmittance shadow(time, ray, group, instance);
    BvhTraversal::all(nodes.data(), ray, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t i = first; i < end; ++i) {
            if (!shadow.add(*primitives[i])) return false;
        }
        return true;
    });
    return shadow.value;
}
