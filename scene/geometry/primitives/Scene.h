#pragma once

#include <concepts>
#include <memory>
#include <vector>

#include "components/CameraData.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/EnviroFrame.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ColorOrMap.h"
#include "structs/BoundingBox.h"
#include "structs/Dir.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"
#include "utils/adt/PushOwned.h"
#include "utils/adt/Stack.h"

/// Everything a host hands the engine to render: geometry groups, their instances, materials,
/// lights, the sun and the camera. Owns all of it: the destructor frees groups (and with them
/// their primitives), instances, materials, lights and maps.
class RARAZO_API Scene : public Polymorphic, private Noncopyable {
public:
    /// The host's sun record, copied by the sky model and read by the lighting engine.
    struct Sun {
        static constexpr int ENABLED = 0;   ///< flags[ENABLED]: the sun is on
        static constexpr int LIGHTS = 2;    ///< flags[LIGHTS]: the sun lights the scene
        static constexpr int TEXTURED = 3;  ///< flags[TEXTURED]: the disk is weighted by `texture`

        Dir direction{0.f, 0.f, 1.f};  ///< unit vector towards the sun
        XYZ color;
        float size = 0.f;  ///< angular half size of the disk, radians
        /// Host flags; the lighting engine makes a sun light when ENABLED and LIGHTS are set.
        bool flags[4] = {false, false, false, false};
        Rarazo::Bitmap<XYZ> texture;  ///< the sun disk texture (empty when unused)
    };

    /// A window of the environment: a triangle through which light from outside enters an
    /// interior, given by its corners.
    struct Portal {
        Pos a, b, c;
    };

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

    /// Take over a group, instance, material, light or map, append it to its list and return
    /// it. Nothing leaks should the list fail to grow.
    template <std::derived_from<SceneGeometryGroup> T>
    T* push(std::unique_ptr<T> group) {
        return Rarazo::pushOwned(groups, std::move(group));
    }
    template <std::derived_from<SceneInstance> T>
    T* push(std::unique_ptr<T> instance) {
        return Rarazo::pushOwned(instances, std::move(instance));
    }
    template <std::derived_from<Abstract::Material> T>
    T* push(std::unique_ptr<T> material) {
        return Rarazo::pushOwned(materials, std::move(material));
    }
    template <std::derived_from<Abstract::Light> T>
    T* push(std::unique_ptr<T> light) {
        return Rarazo::pushOwned(lights, std::move(light));
    }
    template <std::derived_from<Abstract::Map> T>
    T* push(std::unique_ptr<T> map) {
        return Rarazo::pushOwned(maps, std::move(map));
    }

    Rarazo::Stack<SceneGeometryGroup*, int> groups;
    Rarazo::Stack<SceneInstance*, int> instances;
    Rarazo::Stack<Abstract::Material*, int> materials;
    Rarazo::Stack<Abstract::Light*, int> lights;
    /// Texture maps the materials and the environment refer to (they do not own them).
    Rarazo::Stack<Abstract::Map*, int> maps;
    Sun sun;
    /// Radiance arriving from every direction that leaves the scene (a constant colour, or a map
    /// over the directions weighted by its amount).
    ColorOrMap<XYZ> environment;
    /// How the environment and the sun stand in the world: their zenith, and the directions their
    /// maps and azimuths start from. The sun's `direction` is the world's.
    EnviroFrame environmentFrame;
    CameraData camera;
    /// The environment's windows: a share of the environment's and the sun's light samples goes
    /// through them.
    std::vector<Portal> portals;
    /// Length of the diagonal of the scene's bounds, written by the session.
    float sceneDiagonal = 0.f;
};
