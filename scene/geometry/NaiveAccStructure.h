#pragma once

#include "scene/geometry/AbstractAccStructure.h"

class SceneGeometryGroup;

/// No acceleration: every query tests every primitive of the group in list order. Chosen for
/// groups too small to be worth a hierarchy, for export-only sessions, and as the reference the
/// hierarchies are tested against.
class NaiveAccStructure : public Abstract::AccStructure {
public:
    /// Over `group`'s primitives as they are listed now; the group must outlive the structure.
    explicit NaiveAccStructure(const SceneGeometryGroup& group);
    /// Over the first `count` primitives only (clamped to the group's size).
    NaiveAccStructure(const SceneGeometryGroup& group, int count);

    BoundingBox<Pos> getBBox() const override { return bbox; }
    /// The primitive count: every query tests them all.
    float getCost() const override { return float(count); }
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override;
    XYZ getTransmittance(float time, const LimitedRay& ray,
                         const SceneInstance& instance) const override;

    const SceneGeometryGroup& group;
    BoundingBox<Pos> bbox;
    int count;
};
