#include "scene/geometry/primitives/Scene.h"

Scene::~Scene() {
    for (int i = 0; i < instances.size(); ++i) delete instances[i];
    for (int i = 0; i < groups.size(); ++i) delete groups[i];
    for (int i = 0; i < materials.size(); ++i) delete materials[i];
    for (int i = 0; i < lights.size(); ++i) delete lights[i];
    for (int i = 0; i < maps.size(); ++i) delete maps[i];
}

void Scene::prepareForRendering() {}

int Scene::firstGroupPrimitives() const {
    return groups.size() > 0 ? groups[0]->primitiveCount() : 0;
}

int Scene::instanceCount(const SceneGeometryGroup* group) const {
    int count = 0;
    for (int i = 0; i < instances.size(); ++i) count += instances[i]->group == group;
    return count;
}
