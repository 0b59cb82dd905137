#include "scene/geometry/NaiveStructureBuilder.h"

#include "scene/geometry/NaiveAccStructure.h"

Abstract::AccStructure* NaiveStructureBuilder::build(RivavoDizo& core, SceneGeometryGroup& group) {
    return new NaiveAccStructure(&core, group);
}
