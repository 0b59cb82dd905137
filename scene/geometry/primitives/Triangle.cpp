#include "scene/geometry/primitives/Triangle.h"

#include <algorithm>
#include <utility>

#include "core/Exception.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/TransformedAnimatedTriangle.h"
#include "scene/geometry/primitives/TransformedTriangle.h"
#include "scene/geometry/primitives/TriangleCopies.h"

namespace {

std::uint32_t withFlag(int index, bool flag) {
    return std::uint32_t(index) + (flag ? Triangle::FLAG_BIT : 0u);
}

Dir withW(Dir d, float w) {
    d.w = w;
    return d;
}

}  // namespace

Triangle::Triangle(int v0, int v1, int v2, int n0, int n1, int n2, int m0, int m1, int m2,
                   bool flag0, bool flag1, bool flag2)
    : mapIndex{withFlag(m0, flag0), withFlag(m1, flag1), withFlag(m2, flag2)},
      vertexIndex{std::uint32_t(v0), std::uint32_t(v1), std::uint32_t(v2)},
      normalIndex{std::uint32_t(n0), std::uint32_t(n1), std::uint32_t(n2)} {}

BoundingBox<Pos> Triangle::getBBox(const SceneGeometryGroup& group) const {
    BoundingBox<Pos> box;
    for (int i = 0; i < 3; ++i) box.include(group.vertices[int(vertexIndex[i])]);
    return box;
}

bool Triangle::intersect(float, const LimitedRay& ray, const SceneGeometryGroup& group,
                         HitGeometry& hit) const {
    const Pos* v = group.vertices.data();
    return intersectCorners(v[vertexIndex[0]], v[vertexIndex[1]], v[vertexIndex[2]], ray, hit);
}

void Triangle::finalize(float, const SceneGeometryGroup& group, HitGeometry& hit) const {
    const Pos* v = group.vertices.data();
    const Dir* n = group.normals.data();
    finalizeCorners(v[vertexIndex[0]], v[vertexIndex[1]], v[vertexIndex[2]], n[normalIndex[0]],
                    n[normalIndex[1]], n[normalIndex[2]], hit);
    for (int i = 0; i < 3; ++i) hit.mapIndex[i] = clearFlag(mapIndex[i]);
}

void Triangle::finalizeCorners(const Pos& p0, const Pos& p1, const Pos& p2, const Dir& n0,
                               const Dir& n1, const Dir& n2, HitGeometry& hit) {
    const float t = hit.t();
    const float w0 = hit.w0();
    const float w1 = hit.w1();
    const float w2 = 1.f - w0 - w1;
    Pos position = p0 + (p1 - p0) * w1 + (p2 - p0) * w2;
    position.w = t;
    hit.position = position;
    // Phong normal interpolation; normalize() scales by the refined reciprocal square root.
    hit.shadingNormal = withW(normalize(n0 * w0 + n1 * w1 + n2 * w2), w0);
    hit.geometricNormal = withW(normalize(hit.geometricNormal), w1);
}

std::uint32_t Triangle::getMapIndex(int corner) const {
    if (corner < 0 || corner > 2) Exception::todoAt("scene/geometry/primitives/Triangle", 123);
    return clearFlag(mapIndex[corner]);
}

bool Triangle::getFlag(int corner) const {
    if (corner < 0 || corner > 2) Exception::todoAt("scene/geometry/primitives/Triangle", 135);
    return (mapIndex[corner] & FLAG_BIT) != 0;
}

Abstract::TransformedPrimitive* Triangle::createTransformedCopy(
    const SceneGeometryGroup& group, const SceneInstance& instance) const {
    const std::uint32_t maps[3] = {clearFlag(mapIndex[0]), clearFlag(mapIndex[1]),
                                   clearFlag(mapIndex[2])};
    const Pos corners[3] = {group.vertices[int(vertexIndex[0])],
                            group.vertices[int(vertexIndex[1])],
                            group.vertices[int(vertexIndex[2])]};
    if (!instance.isAnimated()) return TriangleCopies::placeStatic(corners, maps, instance.tm);
    auto* copy = new TransformedAnimatedTriangle;
    const int n = int(instance.tmCount);
    copy->count = std::uint32_t(n);
    for (int c = 0; c < 3; ++c) {
        copy->vertices[c].reserve(n);
        copy->mapIndex[c] = maps[c];
    }
    for (int i = 0; i < n; ++i) {
        const AffineTm tm = TriangleCopies::instanceSample(instance, i);
        for (int c = 0; c < 3; ++c) copy->vertices[c].push(tm * corners[c]);
    }
    return copy;
}
