#pragma once

#include "core/Object.h"

struct BuildContext;
class SceneGeometryGroup;

namespace Abstract {

class AccStructure;

/// Builds the acceleration structure of one geometry group. Created by the components factory
/// for one build and destroyed after it.
class StructureBuilder : public Polymorphic, private Noncopyable {
public:
    /// A new structure over `group`'s primitives (owned by the caller). May reorder the group's
    /// primitive list. `ctx` gives the settings, the progress report and the abort flag.
    virtual AccStructure* build(const BuildContext& ctx, SceneGeometryGroup& group) = 0;
};

}  // namespace Abstract
