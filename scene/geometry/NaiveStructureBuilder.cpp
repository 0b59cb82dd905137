#include "scene/geometry/NaiveStructureBuilder.h"

#include "scene/geometry/NaiveAccStructure.h"

Abstract::AccStructure* NaiveStructureBuilder::build(const BuildContext&,
                                                     SceneGeometryGroup& group) {
    return new NaiveAccStructure(group);
}
