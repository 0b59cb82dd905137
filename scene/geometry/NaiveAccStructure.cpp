#include "scene/geometry/NaiveAccStructure.h"

#include <algorithm>

#include "scene/geometry/ShadowTransmittance.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"

NaiveAccStructure::NaiveAccStructure(const SceneGeometryGroup& group)
    : NaiveAccStructure(group, group.primitiveCount()) {}

NaiveAccStructure::NaiveAccStructure(const SceneGeometryGroup& group, int count)
    : group(group), count(std::clamp(count, 0, group.primitiveCount())) {
    for (int i = 0; i < count; ++i) bbox.include(group.primitives[i]->getBBox(group));
}

bool NaiveAccStructure::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    LimitedRay r = ray;
    for (int i = 0; i < count; ++i) {
        const Abstract::Primitive* primitive = group.primitives[i];
        if (primitive->intersect(time, r, group, hit.geometry)) {
            r.tMax = hit.geometry.t();
            hit.primitive = primitive;
        }
    }
    return r.tMax < ray.tMax;
}

XYZ NaiveAccStructure::getTransmittance(float time, const LimitedRay& ray,
                                        const SceneInstance& instance) const {
    ShadowTransmittance shadow(time, ray, group, instance);
    for (int i = 0; i < count; ++i) {
        if (!shadow.add(*group.primitives[i])) break;
    }
    return shadow.value;
}
