#pragma once

#include "core/Object.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

class SceneInstance;

namespace Abstract {

/// Answers ray queries against one geometry group (or, at the top level, all instances).
/// Immutable once built; queries keep all their state on the caller's stack, so every render
/// thread queries at once without locks.
class AccStructure : public Polymorphic, private Noncopyable {
public:
    /// Bounds of everything in the structure, in its own space.
    virtual BoundingBox<Pos> getBBox() const = 0;
    /// Estimated cost of one query (unit costs per node step and per primitive test).
    virtual float getCost() const = 0;
    /// Nearest hit with ray.tMin < t < ray.tMax at shutter time `time`; true when found, `hit`
    /// then names the primitive and holds its not yet finalised HitGeometry.
    virtual bool intersect(float time, const LimitedRay& ray, RayHit& hit) const = 0;
    /// Fraction of light passing along the segment (tMin, tMax) of `ray`: the product of the
    /// complements of the opacities of the shadow-casting primitives it crosses; black as soon as
    /// an opaque one is crossed. `instance` supplies the materials and the local-to-world
    /// placement of a group structure's primitives; the instance level ignores it.
    virtual XYZ getTransmittance(float time, const LimitedRay& ray,
                                 const SceneInstance& instance) const = 0;
};

}  // namespace Abstract
