#pragma once

#include <atomic>
#include <cstdint>

#include "core/Object.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"

class SceneGeometryGroup;
class SceneInstance;

namespace Abstract {

/// A primitive placed in world space by an instance transform, for the structure builders that
/// flatten instances. Only a data holder; the derived classes say what they hold.
class TransformedPrimitive : public Polymorphic {};

/// One renderable primitive of a geometry group. Primitives store indices into their group's
/// arrays, never coordinates. Immutable after the scene is built; `intersect` and `finalize` are
/// const and write only into the caller's HitGeometry, so all render threads use them at once.
class Primitive : public Polymorphic {
public:
    /// Bounds in the group's space over the whole shutter interval.
    virtual BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const = 0;
    /// Relative cost of one `intersect` call (a static triangle is 1).
    virtual float getIntersectionCost() const = 0;
    /// At normalised shutter time `time` in [0, 1]: true when hit with ray.tMin < t < ray.tMax;
    /// then writes t, the two stored weights (or primitive-specific parameters) and the
    /// unnormalised geometric normal into `hit`. Writes nothing on a miss.
    virtual bool intersect(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                           HitGeometry& hit) const = 0;
    /// Completes position, normals and mapping indices of the accepted hit from what
    /// `intersect` stored, at the same `time`.
    virtual void finalize(float time, const SceneGeometryGroup& group, HitGeometry& hit) const = 0;
    /// A new world-space copy placed by `instance` (owned by the caller), or null for
    /// primitives that are never flattened.
    virtual TransformedPrimitive* createTransformedCopy(const SceneGeometryGroup& group,
                                                       const SceneInstance& instance) const = 0;
    /// True for primitives with a surface (triangles, spheres), false for volumes.
    virtual bool isSurface() const = 0;
    /// Hands the primitive the session's abort flag (null: none), before any ray is traced.
    /// A primitive whose `intersect` can run long (ray marching) polls it and reports a miss
    /// once it is set, so that a host's stop request is not held up by one ray; the others
    /// ignore it.
    virtual void watchAbort(const std::atomic<bool>* flag) { (void)flag; }

    /// Index into the placing instance's material list.
    std::uint32_t materialIndex = 0;
    /// Position of this primitive among the emitting primitives of its group, -1 when no
    /// instance makes it emit. Written when the session makes its lights, with
    /// `SceneInstance::emitterBase`.
    std::int32_t emitterSlot = -1;
};

}  // namespace Abstract
