#include "scene/geometry/Bvh.h"

#include <algorithm>

#include "scene/geometry/BvhTraversal.h"
#include "scene/geometry/ShadowTransmittance.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/Triangle.h"

namespace {

int depthBelow(const Rarazo::Stack<BvhNode, int>& nodes, std::uint32_t node) {
    const BvhNode& n = nodes[int(node)];
    if (n.isLeaf()) return 0;
    return 1 + std::max(depthBelow(nodes, n.left()), depthBelow(nodes, n.right()));
}

}  // namespace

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
    BvhTraversal::nearest(
        nodes.data(), ray, tMax, [&](std::uint32_t first, std::uint32_t end, float& tMax) {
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
        });
    return tMax < ray.tMax;
}

void Bvh::cacheCorners(int count) {
    corners.clear();
    corners.reserve(3 * count);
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
