#include "scene/geometry/primitives/SceneInstance.h"

#include <algorithm>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "utils/adt/Animated.h"

AffineTm SceneInstance::transformAt(float time) const {
    return tmCount == 0 ? tm : Rarazo::sampleAt(tms, tm, time);
}

namespace {

void includeTransformedBox(BoundingBox<Pos>& world, const BoundingBox<Pos>& local,
                           const AffineTm& tm) {
    for (int corner = 0; corner < 8; ++corner) {
        const Pos p((corner & 1 ? local.max : local.min).x, (corner & 2 ? local.max : local.min).y,
                    (corner & 4 ? local.max : local.min).z);
        world.include(tm * p);
    }
}

}  // namespace

BoundingBox<Pos> SceneInstance::worldBounds() const {
    const BoundingBox<Pos> local = group->bounds();
    BoundingBox<Pos> world;
    if (local.isEmpty()) return world;
    if (tmCount == 0) {
        includeTransformedBox(world, local, tm);
    } else {
        for (int i = 0; i < int(tmCount); ++i) includeTransformedBox(world, local, tms[i]);
    }
    return world;
}
