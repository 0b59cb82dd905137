#pragma once

#include "core/Export.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "structs/AffineTm.h"
#include "structs/colors/XYZ.h"

class SceneGeometryGroup;
class SceneInstance;

namespace Abstract {
class Material;
class Primitive;
}  // namespace Abstract

/// The running product of a shadow query over one geometry group placed by one instance, shared
/// by every acceleration structure. Each candidate primitive along the segment contributes the
/// complement of its opacity where the segment crosses it; since the result is a product, the
/// order of the candidates does not matter.
///
/// A primitive's material is the instance's material at the primitive's material index. A
/// primitive whose index lies outside the instance's list (or names no material) blocks light
/// like an opaque shadow caster: geometry without a material must not leak light.
class ShadowTransmittance {
public:
    /// `ray` is in the group's (the instance's local) space.
    ShadowTransmittance(float time, const LimitedRay& ray, const SceneGeometryGroup& group,
                        const SceneInstance& instance)
        : time(time), ray(ray), group(group), instance(instance) {}

    /// Applies one candidate; false once the transmittance is black (the query can stop).
    bool add(const Abstract::Primitive& primitive);

    XYZ value = XYZ::WHITE;

    /// `hit` (finalised, in the instance's local space) carried to world space by
    /// `localToWorld`: the position as a point, the normals by the inverse transpose of the linear
    /// part and renormalised. The scalars in the fourth lanes (t, weights) are kept.
    static HitGeometry toWorld(const HitGeometry& hit, const AffineTm& localToWorld);

private:
    float time;
    const LimitedRay& ray;
    const SceneGeometryGroup& group;
    const SceneInstance& instance;
};
