#pragma once

#include "scene/geometry/AbstractStructureBuilder.h"

/// Builds a NaiveAccStructure: nothing to build, the group's primitives are used in list order.
class NaiveStructureBuilder : public Abstract::StructureBuilder {
public:
    Abstract::AccStructure* build(const BuildContext& ctx, SceneGeometryGroup& group) override;
};
