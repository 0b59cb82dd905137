#pragma once

#include <cstdint>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/AnimatedIndexedType.h"
#include "structs/Dir.h"
#include "structs/Pos.h"

class SceneGeometryGroup;

/// A triangle whose corner positions and normals are animated references into its group's
/// arrays. With sample count 0 on every corner it behaves exactly like a Triangle on the static
/// indices. Mapping indices carry the corner flags in bit 31, as in Triangle.
class AnimatedTriangle : public Abstract::Primitive {
public:
    AnimatedIndexedType<Pos> vertex[3];
    AnimatedIndexedType<Dir> normal[3];
    std::uint32_t mapIndex[3];

    AnimatedTriangle(const AnimatedIndexedType<Pos>& v0, const AnimatedIndexedType<Pos>& v1,
                     const AnimatedIndexedType<Pos>& v2, const AnimatedIndexedType<Dir>& n0,
                     const AnimatedIndexedType<Dir>& n1, const AnimatedIndexedType<Dir>& n2, int m0,
                     int m1, int m2, bool flag0, bool flag1, bool flag2);

    /// Union of every sample of every corner.
    BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const override;
    float getIntersectionCost() const override { return 2.f; }
    bool intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                   HitGeometry& hit) const override;
    void finalize(float time, const SceneGeometryGroup& group, HitGeometry& hit) const override;
    /// A TransformedTriangle when neither the corners nor the instance move; otherwise a
    /// TransformedAnimatedTriangle with max(corner samples, instance samples) samples, sample i
    /// at time i / (n - 1) for corners and instance alike (static corners take the instance
    /// samples exactly as Triangle does).
    Abstract::TransformedPrimitive* createTransformedCopy(
        const SceneGeometryGroup& group, const SceneInstance& instance) const override;
    bool isSurface() const override { return true; }
};
