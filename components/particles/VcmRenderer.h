#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "components/ImageRenderer.h"
#include "components/TimeBudget.h"
#include "components/particles/ParticleTracer.h"
#include "components/particles/SplatSums.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/materials/ShadeContext.h"
#include "structs/Bucket.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/HashGrid.h"

class LightingEngine;
class SceneGeometryGroup;
class SceneInstance;

namespace Abstract {
class Camera;
class DeltaLight;
class Light;
class Material;
class Primitive;
}  // namespace Abstract

/// Vertex connection and merging (`renderer` 3): Georgiev, Křivánek, Davidovič and Slusallek
/// 2012, "Light Transport Simulation with Vertex Connection and Merging", with the recursive
/// multiple-importance weights (the quantities dVCM, dVC and dVM) of Georgiev's technical report
/// "Implementing Vertex Connection and Merging" (2012).
///
/// Each iteration is one pass over the region: one light subpath per pixel (the particle job,
/// VcmHandler) whose non-specular vertices are stored and connected to the camera, a hash grid
/// over the stored vertices at the iteration's radius, then one camera subpath per pixel (a
/// second job, CAMERA_BATCH paths per grab). At every non-specular camera vertex the camera path
/// adds the emitters it hits, a light sample (next-event estimation), connections to every vertex
/// of the light subpath with the same index, and the merges with the light vertices within the
/// radius; it goes on by BSDF sampling with Russian roulette. Perfect mirrors and clear glass
/// (sampleSpecular) take part in no connection or merge. A pixel shows its sum over the
/// iterations divided by their number; progressive.maxPasses bounds the iterations (0: none) and
/// progressive.timeLimit their time.
///
/// `vcm.mode` chooses the strategies:
///  - 0 light tracing: light subpaths connected to the camera (as LightTracerRenderer);
///  - 1 photon mapping: camera paths follow specular bounces and merge, unweighted, at their first
///    non-specular vertex (progressive photon mapping with the paper's radius schedule);
///  - 2 bidirectional path tracing: light tracing, emitter hits, light samples and connections,
///    weighed by the power heuristic; no merging;
///  - 3 connections and merging without light tracing: mode 5 less the strategy that connects
///    light vertices to the camera, for cameras and image filters that splats do not suit;
///  - 4 path tracing: camera paths with light samples and emitter hits only, weighed against each
///    other (no light subpaths);
///  - 5 (the default) the full VCM: every strategy of modes 2 and 1 combined.
/// `bidir.maxDepth.eye` and `bidir.maxDepth.light` bound the bounces of the camera and light
/// subpaths (below 1: raycaster.maxDepth); `bidir.doMis` off weighs the strategies that can make
/// a path equally instead of by the power heuristic.
///
/// The merging radius starts at INITIAL_RADIUS times the scene's diagonal, small against a
/// pixel's footprint in ordinary views, so that the bias of merging is spent where connections
/// fail (caustics). After iteration k it is multiplied by sqrt((k + ALPHA) / (k + 1)) (Knaus and
/// Zwicker 2011, "Progressive Photon Mapping: A Probabilistic Approach", sec. 4), so that
/// r_i^2 = r_1^2 Gamma(i + ALPHA) / (Gamma(1 + ALPHA) Gamma(i + 1)), which falls as r_1^2
/// i^(ALPHA - 1) / Gamma(1 + ALPHA): the schedule r_i = r_1 i^((ALPHA - 1) / 2) of Georgiev et
/// al. (sec. 5.2) up to a constant factor. ALPHA = 0.75 lies between progressive photon mapping's
/// 2/3 and a fixed radius.
///
/// Lights that surround the scene (the environment, the sun) emit no light subpaths and take no
/// light samples here: camera paths that leave the scene see them with full weight, which keeps
/// the estimate unbiased but leaves such light to camera paths alone.
class VcmRenderer final : public ImageRenderer {
public:
    enum Mode {
        LIGHT_TRACING = 0,
        PHOTON_MAPPING = 1,
        BIDIRECTIONAL = 2,
        CONNECT_AND_MERGE = 3,
        PATH_TRACING = 4,
        FULL = 5,
    };
    /// Radius reduction exponent of the schedule.
    static constexpr float ALPHA = 0.75f;
    /// The first iteration's radius as a fraction of the scene's diagonal.
    static constexpr float INITIAL_RADIUS = 0.003f;
    /// Camera paths per grab of the camera job.
    static constexpr std::int64_t CAMERA_BATCH = 5000;

    /// A stored non-specular vertex of a light subpath: the surface the path reached, enough to
    /// prepare its BSDF again from any direction, in a fourth of a full shading context (there
    /// are several per pixel of the image).
    struct LightVertex {
        HitGeometry hit;
        Dir d;           ///< the arriving direction
        XYZ throughput;  ///< arriving at the vertex, before its scattering
        const Abstract::Primitive* primitive;
        const Abstract::Material* material;
        const SceneGeometryGroup* group;
        const SceneInstance* instance;
        float time;
        float dVCM, dVC, dVM;

        const Pos& position() const { return hit.position; }
    };

    class VcmHandler;
    using Job = ParticleTracer<VcmRenderer, VcmHandler>;

    /// `pool` null: the library's pool.
    explicit VcmRenderer(SessionView* session, WorkerPool* pool = nullptr);
    ~VcmRenderer() override;

    void render(const Bucket& region) override;
    /// The camera job: camera paths of the pixels it grabs.
    void run(int thread) override;
    bool usesGiSolvers() const override { return false; }

    /// The light job's report after each batch.
    void particlesTraced(int thread, std::int64_t n);
    bool stopRequested() const { return ImageRenderer::stopRequested(); }

    /// Replaces INITIAL_RADIUS (a fraction of the scene's diagonal) for the next render.
    void setInitialRadius(float fraction) { radiusFraction = fraction; }
    /// The merging radius of the last iteration (world units).
    float radius() const { return currentRadius; }

    /// What the handlers share of the current iteration (read-only while a job runs).
    struct Iteration;
    /// A light the subpaths start from and the light samples choose: the finite lights, by power.
    struct LightEntry {
        const Abstract::Light* light;
        const Abstract::DeltaLight* delta;  ///< non-null for a point light
        Pos position;                       ///< a point light's position
        float pick;                         ///< probability of choosing it
        float cumulative;
    };

private:
    class CameraHandler;
    friend class VcmHandler;
    friend class CameraHandler;

    /// Writes the completed iterations' means into the frame buffer.
    void publish();
    /// Runs one iteration; false when it was cut short (time limit, abort).
    bool iterate(int index, std::uint32_t seed, int lightDepth);

    Bucket region;
    std::int64_t pixelCount = 0;
    /// `iterationSums` gathers the running iteration, `sums` the completed ones.
    SplatSums iterationSums, sums;
    std::int64_t completed = 0;
    std::vector<LightEntry> lights;
    std::unordered_map<const Abstract::Light*, int> lightIndex;
    std::unique_ptr<Iteration> current;
    /// The light vertices of the running iteration in the lists of the threads that stored
    /// them, numbered through all lists in thread order: the grid reports those numbers.
    std::vector<std::vector<LightVertex>> threadVertices;
    std::vector<int> threadOffset;  ///< the number of each list's first vertex; then the total
    /// Per light path: the thread that traced it, its first vertex in that thread's list and its
    /// vertex count.
    std::vector<int> pathThread, pathBegin, pathCount;
    /// The vertex numbered `k` through all lists.
    const LightVertex& vertex(int k) const;
    Rarazo::HashGrid grid;
    std::vector<CameraHandler> cameras;
    std::atomic<std::int64_t> lightPathsTraced{0}, cameraPathsTraced{0};
    TimeBudget budget;
    WorkerPool::Clock::time_point lastRefresh, lastRelease;
    float radiusFraction = INITIAL_RADIUS;
    float currentRadius = 0.f;
};

/// One thread's light subpaths of an iteration.
class VcmRenderer::VcmHandler {
public:
    VcmHandler(VcmRenderer& owner, const Job& job, int thread);
    void trace(std::int64_t particle);

private:
    VcmRenderer& owner;
    const Job& job;
    const int thread;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The path's vertices so far, each its successor's parent (the media the path is in).
    std::vector<Rarazo::ShadeContext> chain;
};
