#pragma once

#include "components/CameraData.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "structs/BoundingBox.h"
#include "utils/adt/Stack.h"

/// Everything a host hands the engine to render: geometry groups, their instances, the camera.
/// Owns all of it.
class RARAZO_API Scene : public Polymorphic, private Noncopyable {
public:
    ~Scene() override;

    /// Readies the scene for a session; the scene is read-only while rendering.
    void prepareForRendering();

    /// Primitive count of the first geometry group (0 without groups); it decides whether an
    /// acceleration structure is worth building.
    int firstGroupPrimitives() const;

    /// How many instances place `group`.
    int instanceCount(const SceneGeometryGroup* group) const;

    /// Number of materials the scene holds.
    int materialCount() const { return materials.size(); }

    Rarazo::Stack<SceneGeometryGroup*, int> groups;
    Rarazo::Stack<SceneInstance*, int> instances;
    Rarazo::Stack<Abstract::Material*, int> materials;
    CameraData camera;
    /// Length of the diagonal of the scene's bounds, written by the session.
    float sceneDiagonal = 0.f;
};
