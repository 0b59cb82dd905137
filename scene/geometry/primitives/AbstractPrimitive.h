#pragma once

#include "core/Object.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"

class SceneGeometryGroup;

namespace Abstract {

/// One renderable primitive of a geometry group. Primitives store indices into their group's
/// arrays, never coordinates.
class RARAZO_API Primitive : public Polymorphic {
public:
    /// Bounds in the group's space over the whole shutter interval.
    virtual BoundingBox<Pos> getBBox(const SceneGeometryGroup& group) const = 0;
};

}  // namespace Abstract
