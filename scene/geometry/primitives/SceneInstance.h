#pragma once

#include "core/Object.h"
#include "structs/AffineTm.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"

class SceneGeometryGroup;

/// One placement of a geometry group, by a static or a motion-blurred transform.
class RARAZO_API SceneInstance : public Rarazo::Object {
public:
    SceneGeometryGroup* group = nullptr;  ///< not owned: the scene owns its groups
    AffineTm tm = AffineTm::IDENTITY;     ///< the transform of a static instance

    /// World-space bounds of the placed group: the transformed corners of its local bounds.
    BoundingBox<Pos> worldBounds() const;
};
