#pragma once

#include "scene/geometry/AbstractStructureBuilder.h"

/// Builds an EmbreeBvh per geometry group: the group's primitive list is partitioned so that the
/// primitives that are not static triangles come first; those go into `others` (a Bvh from 16
/// primitives on, a naive structure below), the triangles to Embree.
class EmbreeBvhBuilder : public Abstract::StructureBuilder {
public:
    Abstract::AccStructure* build(const BuildContext& ctx, SceneGeometryGroup& group) override;
};
