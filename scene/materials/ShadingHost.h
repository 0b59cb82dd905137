#pragma once

#include "core/Object.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "structs/colors/XYZ.h"

struct LimitedRay;
struct RayHit;

namespace Rarazo {
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

namespace Abstract {

/// What materials and lights ask of the renderer while they shade: rays into the scene, shadow
/// transmittance and the shading of further surfaces. The session implements it; a shading
/// context points to it, so that nothing in the scene layer sees the renderer itself.
class ShadingHost : public Polymorphic {
public:
    /// Nearest hit of a world-space ray over the whole scene; sets `group` and `instance` of `hit`.
    virtual bool intersect(float time, const LimitedRay& ray, RayHit& hit) const = 0;
    /// A hit found by `intersect`, finalised and carried to world space at shutter time `time`.
    virtual HitGeometry worldHit(float time, const RayHit& hit) const = 0;
    /// Fraction of light passing along the segment (tMin, tMax) of a world-space ray.
    virtual XYZ transmittance(float time, const LimitedRay& ray) const = 0;
    /// Shades the surface of the vertex `ctx` into `result` (cleared first), lights and GI
    /// included.
    virtual void shadeSurface(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const = 0;
    /// World-space distance a secondary ray starts off the surface it leaves.
    virtual float rayEpsilon() const = 0;
    /// Length of the diagonal of the scene's bounds, in world units.
    virtual float sceneSize() const = 0;
};

}  // namespace Abstract
