#pragma once

#include <cstdint>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "structs/Dir.h"
#include "structs/Pos.h"

class SceneGeometryGroup;

/// A static triangle: nine 32-bit indices into its group's arrays behind the virtual table.
/// Bit 31 of each mapping index carries the corner's flag from the constructor; every reader
/// masks it off.
class RARAZO_API Triangle : public Abstract::Primitive {
public:
    static constexpr std::uint32_t FLAG_BIT = 0x80000000u;
    static constexpr std::uint32_t INDEX_MASK = 0x7FFFFFFFu;

    std::uint32_t mapIndex[3];
    std::uint32_t vertexIndex[3];
    std::uint32_t normalIndex[3];

    /// Vertex, normal and mapping indices of corners 0, 1, 2, then one flag per corner.
    Triangle(int v0, int v1, int v2, int n0, int n1, int n2, int m0, int m1, int m2, bool flag0,
             bool flag1, bool flag2);

    BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const override;
    float getIntersectionCost() const override { return 1.f; }
    bool intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                   HitGeometry& hit) const override;
    void finalize(float time, const SceneGeometryGroup& group, HitGeometry& hit) const override;
    /// A TransformedTriangle for a static instance, a TransformedAnimatedTriangle for a
    /// motion-blurred one.
    Abstract::TransformedPrimitive* createTransformedCopy(
        const SceneGeometryGroup& group, const SceneInstance& instance) const override;
    bool isSurface() const override { return true; }

    /// Mapping index of `corner` (0..2) with the flag cleared; other corners throw
    /// Exception::TODO.
    std::uint32_t getMapIndex(int corner) const;
    /// The flag `corner` (0..2) was constructed with; other corners throw Exception::TODO.
    bool getFlag(int corner) const;

    /// The ray-triangle test shared by all triangle kinds (Moller & Trumbore 1997, with the
    /// determinant taken from the face normal). No epsilon: edges and vertices are hit, a
    /// parallel or degenerate triangle gives an infinite or NaN t that fails the interval test,
    /// and both sides are hit. On a hit writes t, w0, w1 and the unnormalised normal
    /// (p1 - p0) x (p2 - p0).
    static bool intersectCorners(const Pos& p0, const Pos& p1, const Pos& p2, const LimitedRay& ray,
                                 HitGeometry& hit) {
        const Dir e1 = p1 - p0;
        const Dir e2 = p2 - p0;
        const Dir m = cross(e2, e1);
        const Dir d = ray.direction;
        const float inv = 1.f / dot(m, d);
        const Dir toP0 = p0 - ray.origin;
        const float t = dot(toP0, m) * inv;
        if (!(t > ray.tMin && t < ray.tMax)) return false;
        const Dir q = cross(toP0, d);
        const float w1 = -dot(q, e2) * inv;
        const float w2 = dot(q, e1) * inv;
        const float w0 = 1.f - w1 - w2;
        if (!(w1 >= 0.f && w2 >= 0.f && w0 >= 0.f)) return false;
        hit.geometricNormal = -m;
        hit.setT(t);
        hit.setWeights(w0, w1);
        return true;
    }

    /// Completes a hit from the corner positions and normals: interpolated position, Phong
    /// (interpolated, renormalised) shading normal, unit geometric normal. Keeps t and the
    /// weights in the fourth lanes; mapping indices are left to the caller.
    static void finalizeCorners(const Pos& p0, const Pos& p1, const Pos& p2, const Dir& n0,
                                const Dir& n1, const Dir& n2, HitGeometry& hit);

    /// Indices with bit 31 cleared.
    static std::uint32_t clearFlag(std::uint32_t index) { return index & INDEX_MASK; }
};
