#include "scene/geometry/primitives/SceneGeometryGroup.h"

SceneGeometryGroup::~SceneGeometryGroup() {
    for (int i = 0; i < primitives.size(); ++i) delete primitives[i];
}

BoundingBox<Pos> SceneGeometryGroup::bounds() const {
    BoundingBox<Pos> box;
    for (int i = 0; i < primitives.size(); ++i) box.include(primitives[i]->getBBox(*this));
    return box;
}
