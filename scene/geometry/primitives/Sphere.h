#pragma once

#include <cstdint>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/AffineTm.h"
#include "utils/adt/Stack.h"

class SceneGeometryGroup;
class SceneInstance;

/// The unit sphere (centre 0, radius 1) placed by its own affine transform, static or
/// motion-blurred (`tmCount` samples spread evenly over the normalised shutter interval). Its own
/// world-space copy: createTransformedCopy returns a new Sphere, seen through its
/// TransformedPrimitive base, whose transform includes the instance's.
///
/// After `intersect`, the hit's position holds the hit point and its geometric normal the unit
/// normal (negated when the ray starts inside). After `finalize` the two barycentric slots hold
/// the spherical mapping coordinates v (w0) and u (w1), and mapIndex[0] is -1.
class RARAZO_API Sphere : public Abstract::Primitive, public Abstract::TransformedPrimitive {
public:
    std::uint32_t tmCount = 0;
    Rarazo::Stack<AffineTm, int> tms;         ///< tmCount unit-sphere-to-scene samples
    AffineTm tm = AffineTm::IDENTITY;         ///< the transform of a static sphere
    AffineTm inverseTm = AffineTm::IDENTITY;  ///< inverse of `tm`

    /// A static sphere placed by `tm`.
    explicit Sphere(const AffineTm& tm);
    /// A motion-blurred sphere with `samples.size()` transform samples (static at `tm` when
    /// there are none).
    explicit Sphere(const Rarazo::Stack<AffineTm, int>& samples,
                    const AffineTm& tm = AffineTm::IDENTITY);

    BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const override;
    float getIntersectionCost() const override { return 0.3f; }
    bool intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                   HitGeometry& hit) const override;
    void finalize(float time, const SceneGeometryGroup& group, HitGeometry& hit) const override;
    Abstract::TransformedPrimitive* createTransformedCopy(
        const SceneGeometryGroup& group, const SceneInstance& instance) const override;
    bool isSurface() const override { return true; }

    bool isAnimated() const { return tmCount > 0; }
    /// Unit-sphere-to-scene transform at normalised time `time`: `tm`, or the row-wise blend of
    /// the samples around s = (tmCount - 1) time (pair index clamped so time 1 stays inside).
    AffineTm transformAt(float time) const;
    /// The same ray test as `intersect`, on its own, for the structures that hold world-space
    /// copies.
    bool intersectAt(float time, const LimitedRay& ray, HitGeometry& hit) const;
};
