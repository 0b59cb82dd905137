#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "scene/materials/BsdfComponents.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Stack.h"

class Scene;
class SceneInstance;
struct LightSample;

namespace Abstract {
class Camera;
class DeltaLight;
class DirectLightingSolver;
class EnviroLight;
class Light;
class Logger;
class PrimaryGiSolver;
class Primitive;
class SecondaryGiSolver;
class Settings;
class ShadingHost;
}  // namespace Abstract

namespace Rarazo {
struct ShadeContext;
}

/// Owns the session's lights (the environment and the lights made from emissive geometry; the
/// scene's own lights stay the scene's), the power distribution over them, the direct-light
/// solver and the GI solvers, and estimates direct light at shading points.
class LightingEngine : public Polymorphic, private Noncopyable {
public:
    /// Direct light at one shading point, accumulated over samples.
    struct DirectResult {
        XYZ shadow;  ///< light that occluders removed
        XYZ total;
        BsdfComponents components;  ///< `total` split by BSDF component
    };

    /// What the light precomputation reads of the session, and the makers of the components it
    /// builds (by `enviroSolver` and `directLightSolver`); everything pointed to outlives the
    /// engine's use of it.
    struct Setup {
        const Abstract::Settings* settings = nullptr;
        Scene* scene = nullptr;              ///< its primitives and instances learn their emitters
        Abstract::Logger* logger = nullptr;  ///< may be null
        const Abstract::Camera* camera = nullptr;
        /// Traces the shadow rays of the direct-light estimate.
        const Abstract::ShadingHost* host = nullptr;
        BoundingBox<Pos> sceneBounds;
        std::function<bool()> aborted;
        std::function<std::unique_ptr<Abstract::EnviroLight>()> makeEnvironment;
        /// The sun light, or null when the scene's sun is off or does not light the scene.
        std::function<std::unique_ptr<Abstract::EnviroLight>()> makeSun;
        std::function<std::unique_ptr<Abstract::DirectLightingSolver>()> makeDirectSolver;
    };

    struct PowerEntry {
        Abstract::Light* light;
        float weight;      ///< power / total power
        float cumulative;  ///< running sum of `weight`
    };

    LightingEngine();
    ~LightingEngine() override;

    /// Takes over new GI solvers and destroys the replaced ones. `secondary` is a separate solver
    /// for the secondary role, or null when `primary` plays both roles.
    void setGiSolvers(std::unique_ptr<Abstract::PrimaryGiSolver> primary,
                      std::unique_ptr<Abstract::SecondaryGiSolver> secondary);

    /// Builds the lights on the first call (environment, emissive geometry through the light
    /// factory, the scene's lights), the power distribution and the direct-light solver. The
    /// session's abort flag is polled before each emitter is made (textured ones bake a map):
    /// an abort leaves no lights and changes nothing else; the next call builds them anew.
    void precomputeLightDistribution(const Setup& setup, unsigned flags);

    /// The area-light estimate at the prepared vertex `ctx` (Veach's next-event estimation):
    /// n light samples drawn through the direct-light solver at sampler dimension `dimension`,
    /// each weighed by its BSDF value and tested with a shadow ray. With `lightSamples` > 0 that
    /// many samples are taken, else a count scaled by the vertex's sampling effort and
    /// reflectance. With `bsdfSamples` > 0 each sample carries the power-heuristic weight
    /// against that many BSDF samples of the same vertex (Veach 1997, eq. 9.13).
    /// Lights that BSDF sampling finds as well (`foundByBsdfSampling`) are left to the BSDF
    /// samples when `bsdfSamples` > 0, else each gets n samples of its own.
    void estimateDirect(Rarazo::ShadeContext& ctx, int dimension, int lightSamples,
                        float bsdfSamples, DirectResult& out) const;

    /// Radiance emitted towards the viewer at the vertex `ctx` (an emitter that was hit, or the
    /// environment and the sun for a ray that escaped).
    XYZ emittedRadiance(const Rarazo::ShadeContext& ctx) const;
    /// Solid-angle density with which the direct-light estimate at `from` would have sampled the
    /// emitter hit at `hit` (light choice included); 0 for surfaces that are not lights.
    float lightPdf(Rarazo::ShadeContext& from, const Rarazo::ShadeContext& hit) const;
    /// The probability that the direct-light estimate at `from` chooses `light` for a sample;
    /// times the light's own density of a direction it is that direction's density.
    float choiceProbability(Rarazo::ShadeContext& from, const Abstract::Light& light) const;
    /// The lights a ray that leaves the scene finds, each to be weighed on its own: the
    /// environment, then the sun when there is one.
    int escapeLightCount() const { return escapeCount; }
    const Abstract::Light& escapeLight(int k) const { return *escape[k]; }

    /// The light made from `primitive` placed by `instance`, or null.
    const Abstract::Light* lightOf(const Abstract::Primitive* primitive,
                                   const SceneInstance* instance) const;

    const Rarazo::Stack<Abstract::Light*, int>& lights() const { return allLights; }
    const Rarazo::Stack<Abstract::DeltaLight*, int>& deltaLights() const { return deltas; }
    const Rarazo::Stack<PowerEntry, int>& powerDistribution() const { return distribution; }
    float totalPower() const { return powerSum; }
    const Abstract::EnviroLight* environment() const { return enviro; }
    const Abstract::DirectLightingSolver* directSolver() const { return solver.get(); }
    int lightSamples() const { return samplesPerPoint; }

    Abstract::PrimaryGiSolver* primarySolver() const { return primary; }
    Abstract::SecondaryGiSolver* secondarySolver() const { return secondary; }

private:
    void destroySolvers();
    /// Adds the `m` light samples `samples` (on the lights at `points`) of an estimate of `n`
    /// samples at `ctx` to `out`; returns the shadow rays traced.
    int addLightSamples(Rarazo::ShadeContext& ctx, int n, float bsdfSamples, int m,
                        const LightSample* samples, const Pos* points, DirectResult& out) const;
    void buildLights(const Setup& setup);
    /// Destroys the lights `buildLights` made so far.
    void dropLights();

    const Abstract::ShadingHost* host = nullptr;
    /// The host's ray epsilon, read once: the scene's size does not change within a session.
    float shadowRayEpsilon = 0.f;
    std::unique_ptr<Abstract::PrimaryGiSolver> ownedPrimary;
    std::unique_ptr<Abstract::SecondaryGiSolver> ownedSecondary;  ///< null: the primary plays it
    Abstract::PrimaryGiSolver* primary = nullptr;                 ///< `ownedPrimary`
    Abstract::SecondaryGiSolver* secondary = nullptr;  ///< `ownedSecondary` or the primary
    unsigned lightFlags = 0;
    bool built = false;
    int maxRayDepth = 0;
    int samplesPerPoint = 1;
    Abstract::EnviroLight* enviro = nullptr;              ///< also in `owned`
    Abstract::EnviroLight* sun = nullptr;                 ///< also in `owned`; may be null
    const Abstract::Light* escape[2] = {nullptr, nullptr};  ///< enviro, then sun if any
    int escapeCount = 0;
    std::vector<std::unique_ptr<Abstract::Light>> owned;  ///< environment and geometry lights
    Rarazo::Stack<Abstract::Light*, int> allLights;       ///< owned ones and the scene's
    Rarazo::Stack<Abstract::DeltaLight*, int> deltas;
    Rarazo::Stack<PowerEntry, int> distribution;
    float powerSum = 0.f;
    std::unique_ptr<Abstract::DirectLightingSolver> solver;
    int solverLights = 0;  ///< lights given to `solver`
    /// Lights BSDF sampling finds as well, kept out of the solver's choice.
    Rarazo::Stack<Abstract::Light*, int> bsdfFound;
    /// The lights made from emissive geometry, found from a hit as
    /// `emitters[instance->emitterBase + primitive->emitterSlot]` (null where that instance's
    /// material does not emit).
    std::vector<const Abstract::Light*> emitters;
};
