#include "scene/geometry/primitives/SceneInstance.h"

#include "scene/geometry/primitives/SceneGeometryGroup.h"

BoundingBox<Pos> SceneInstance::worldBounds() const {
    const BoundingBox<Pos> local = group->bounds();
    BoundingBox<Pos> world;
    if (local.isEmpty()) return world;
    for (int corner = 0; corner < 8; ++corner) {
        const Pos p((corner & 1 ? local.max : local.min).x, (corner & 2 ? local.max : local.min).y,
                    (corner & 4 ? local.max : local.min).z);
        world.include(tm * p);
    }
    return world;
}
