#include "scene/geometry/primitives/AnimatedTriangle.h"

#include <algorithm>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/TransformedAnimatedTriangle.h"
#include "scene/geometry/primitives/TransformedTriangle.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/TriangleCopies.h"

AnimatedTriangle::AnimatedTriangle(const AnimatedIndexedType<Pos>& v0,
                                   const AnimatedIndexedType<Pos>& v1,
                                   const AnimatedIndexedType<Pos>& v2,
                                   const AnimatedIndexedType<Dir>& n0,
                                   const AnimatedIndexedType<Dir>& n1,
                                   const AnimatedIndexedType<Dir>& n2, int m0, int m1, int m2,
                                   bool flag0, bool flag1, bool flag2)
    : vertex{v0, v1, v2},
      normal{n0, n1, n2},
      mapIndex{std::uint32_t(m0) + (flag0 ? Triangle::FLAG_BIT : 0u),
               std::uint32_t(m1) + (flag1 ? Triangle::FLAG_BIT : 0u),
               std::uint32_t(m2) + (flag2 ? Triangle::FLAG_BIT : 0u)} {}

BoundingBox<Pos> AnimatedTriangle::getBBox(const SceneGeometryGroup& group) const {
    BoundingBox<Pos> box;
    for (const AnimatedIndexedType<Pos>& v : vertex) {
        if (v.count == 0) {
            box.include(group.vertices[int(v.staticIndex)]);
        } else {
            for (std::uint32_t i = 0; i < v.count; ++i) {
                box.include(group.vertices[int(v.indices[i])]);
            }
        }
    }
    return box;
}

bool AnimatedTriangle::intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                                 HitGeometry& hit) const {
    return Triangle::intersectCorners(vertex[0].valueAt(time, group.vertices),
                                      vertex[1].valueAt(time, group.vertices),
                                      vertex[2].valueAt(time, group.vertices), ray, hit);
}

void AnimatedTriangle::finalize(float time, const SceneGeometryGroup& group,
                                HitGeometry& hit) const {
    Triangle::finalizeCorners(
        vertex[0].valueAt(time, group.vertices), vertex[1].valueAt(time, group.vertices),
        vertex[2].valueAt(time, group.vertices), normal[0].valueAt(time, group.normals),
        normal[1].valueAt(time, group.normals), normal[2].valueAt(time, group.normals), hit);
    for (int i = 0; i < 3; ++i) hit.mapIndex[i] = Triangle::clearFlag(mapIndex[i]);
}

Abstract::TransformedPrimitive* AnimatedTriangle::createTransformedCopy(
    const SceneGeometryGroup& group, const SceneInstance& instance) const {
    const std::uint32_t maps[3] = {Triangle::clearFlag(mapIndex[0]),
                                   Triangle::clearFlag(mapIndex[1]),
                                   Triangle::clearFlag(mapIndex[2])};
    const std::uint32_t cornerSamples =
        std::max({vertex[0].count, vertex[1].count, vertex[2].count});
    if (cornerSamples == 0 && !instance.isAnimated()) {
        const Pos corners[3] = {group.vertices[int(vertex[0].staticIndex)],
                                group.vertices[int(vertex[1].staticIndex)],
                                group.vertices[int(vertex[2].staticIndex)]};
        return TriangleCopies::placeStatic(corners, maps, instance.tm);
    }
    auto* copy = new TransformedAnimatedTriangle;
    const int n = int(std::max(cornerSamples, instance.tmCount));
    copy->count = std::uint32_t(n);
    for (int c = 0; c < 3; ++c) {
        copy->vertices[c].reserve(n);
        copy->mapIndex[c] = maps[c];
    }
    for (int i = 0; i < n; ++i) {
        const float time = n > 1 ? float(i) / float(n - 1) : 0.f;
        // Static corners take exactly the instance samples a Triangle would.
        const AffineTm tm = cornerSamples == 0 ? TriangleCopies::instanceSample(instance, i)
                                               : instance.transformAt(time);
        for (int c = 0; c < 3; ++c) {
            copy->vertices[c].push(tm * vertex[c].valueAt(time, group.vertices));
        }
    }
    return copy;
}
