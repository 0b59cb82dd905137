#pragma once

#include "components/SessionView.h"
#include "components/directLighting/LightingEngine.h"
#include "core/InertSettingsWarner.h"
#include "misc/frameBuffer/ColorMapping.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "structs/BoundingBox.h"
#include "structs/Bucket.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

struct Context;
class InstancesBvh;
class Scene;
class SceneInstance;

namespace Abstract {
class AccStructure;
class Settings;
class Visualizer;
}  // namespace Abstract

/// Everything that lives for one session: the components built from the settings, the scene's
/// bounds and the per-session constants the shaders read. Built by `RivavoDizo::beginSession`
/// from the host's context; immutable while rendering. The components read it through the view it
/// derives from.
class RenderSession final : public SessionView {
public:
    /// Takes the context's pointers; nothing is built yet.
    explicit RenderSession(Context* context);
    /// Destroys whatever `build` created, also after a `build` that threw part-way.
    ~RenderSession() override;

    /// Builds the session's components and constants from the settings. Throws when a component
    /// cannot be created.
    void build();

    /// Builds the integrator from the current settings, creates the primary GI solver by
    /// `gi.primarySolver` and, when it asks for one, a separate secondary solver by
    /// `gi.secondarySolver`, and hands them to the lighting engine (which destroys the replaced
    /// ones).
    void createGiSolvers();

    /// What the lighting engine's precomputation reads of this session, with the factory's
    /// makers of the environment light and the direct-light solver.
    LightingEngine::Setup lightingSetup();

    /// Scene bounds grown over `instances` (skipping empty ones); empty on all three axes becomes
    /// the [-1, 1] cube, so that scene-relative sizes stay finite.
    static BoundingBox<Pos> computeSceneBounds(const Scene& scene);

    /// The image region to render from the four `image.region.*` properties, clipped to the
    /// `image.width` x `image.height` picture: a region left at its defaults after the size
    /// changed must not address pixels the frame buffer and the samplers do not have. Throws
    /// Exception::IllegalSettings when nothing of the region lies inside the picture.
    static Bucket renderRegion(const Abstract::Settings& settings);

    /// Nearest hit of a world-space ray over the whole scene (the instance level when there is
    /// one, else the single group's structure); sets `group` and `instance` of `hit`.
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override;
    /// Finalises a hit found by `intersect` and carries it to world space (the instance's
    /// transform at `time`, normals renormalised).
    HitGeometry worldHit(float time, const RayHit& hit) const override;
    /// Fraction of light passing along the segment (tMin, tMax) of a world-space ray.
    XYZ transmittance(float time, const LimitedRay& ray) const override;
    /// Shades the surface of the vertex `ctx` into `result` (cleared first): the material's own
    /// shading when it has one, else its BSDF lit by the GI solver and the lights.
    void shadeSurface(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const override;
    float normalDevTrig[3] = {};   ///< cos a, sin a, cos a with a the maximum normal deviation
    float fixedAngleTrig[3] = {};  ///< the same for the fixed angle 1.5629424 rad
    Context* context = nullptr;
    /// Reports the inert settings the host changed, once each per session.
    InertSettingsWarner inertSettings;
    BoundingBox<Pos> sceneBounds;
    Abstract::AccStructure* accStructure = nullptr;  ///< not owned: the context keeps it
    InstancesBvh* instancesStructure = nullptr;      ///< not owned likewise
    /// The placement of the single group traced without an instance level (null when the scene
    /// places it nowhere; its primitives then have no materials).
    const SceneInstance* rootInstance = nullptr;
    Scene* scene = nullptr;
    Abstract::Visualizer* visualizer = nullptr;
    ColorMapping colorMapping;  ///< display transform built from the colorMapping.* settings
};
