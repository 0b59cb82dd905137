#pragma once

#include "core/Export.h"

class Scene;
class SceneInstance;

namespace Abstract {
class Camera;
class Light;
class Primitive;
class Settings;
}  // namespace Abstract

/// Turns emissive primitives into lights. The lighting engine makes one light per emissive
/// primitive and instance while it prepares the scene.
///
/// The primitive's material (by its material index in the instance) must be a NativeMtl that
/// emits; E = its emission value times its opacity value. A triangle becomes a TriangleLight, or a
/// TriangleTexLight when the emission or opacity is mapped; a sphere becomes a SphereLight, or a
/// DeformedSphereLight when its placement is not a similarity at some transform sample (the
/// lengths of two axis images differ by AXIS_TOLERANCE or more, or two axis images are not
/// perpendicular within that tolerance on the cosine).
///
/// The textured light's texture resolution needs a size factor of the triangle: its longest edge
/// over the footprint of a pixel at its centroid when a camera is given, else over
/// DEFAULT_FOOTPRINT times the scene's diagonal (the footprint of a pixel of a 1000-pixel-wide view
/// of the whole scene). Without either the factor is 0 and the texture gets the smallest
/// resolution.
class LightFactory {
public:
    static constexpr float AXIS_TOLERANCE = 0.0001f;
    static constexpr float DEFAULT_FOOTPRINT = 1e-3f;

    /// Reads `lights.areaMethod` and `lights.texturedResolution`. `camera` (not owned, may be null)
    /// supplies pixel footprints for the textured lights' resolution.
    explicit LightFactory(const Abstract::Settings& settings,
                          const Abstract::Camera* camera = nullptr);

    /// A new light (owned by the caller) for `primitive` placed by `instance`. Throws
    /// Exception::TODO at "utils/LightFactory" line 54 when the primitive cannot emit: no native
    /// emitting material, or neither a triangle nor a sphere.
    Abstract::Light* createLight(const Abstract::Primitive& primitive,
                                 const SceneInstance& instance, const Scene& scene) const;

    int areaMethod = 1;
    float texturedResolution = 0.3f;
    const Abstract::Camera* camera = nullptr;
};
