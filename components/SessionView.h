#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Object.h"
#include "scene/materials/ShadingHost.h"
#include "structs/Bucket.h"
#include "structs/SampleSubset.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Stack.h"

class FrameBuffer;
class Integrator;
class LightingEngine;

namespace Abstract {
class Camera;
class Logger;
class RandomSampler;
class RenderPass;
class Settings;
}  // namespace Abstract

/// What the renderers, the integrator and the GI solvers read of a render session: its
/// components, the per-session constants of a path and the host's stop request, besides the
/// scene queries of `Abstract::ShadingHost`. The session fills it in and implements the queries;
/// the components see only this view, so that nothing below the session depends on it.
class SessionView : public Abstract::ShadingHost, private Noncopyable {
public:
    /// Destroys the components still owned (the session releases the passes' objects first).
    ~SessionView() override;

    /// True once the host has asked the engine to stop. Polled per sample: a plain load of the
    /// host's flag.
    bool aborted() const { return abortFlag->load(std::memory_order_relaxed); }

    /// The time at which a camera sample sees the camera and the scene, for a uniform number u
    /// in [0, 1): the shutter interval of `mb.duration` centred on `mb.offset`, both measured in
    /// the scene's own animation time (whose samples span 0 to 1), and held inside that span
    /// because nothing moves outside it. The defaults (0.5, 1) give u itself.
    float shutterTime(float u) const {
        return std::clamp(u * shutterLength + shutterStart, 0.f, 0.99999994f);
    }

    /// Ray kinds whose escape may show a replacement colour instead of the environment
    /// (`scene.bgOver.*`).
    enum BackgroundView { SEEN_DIRECTLY, SEEN_IN_REFLECTION, SEEN_IN_REFRACTION };

    XYZ exitColor;  ///< returned when a path hits the depth limit
    int maxDepth = 0;
    /// Vertices shallower than this are never ended by Russian roulette (`raycaster.minDepth`).
    int minDepth = 0;
    float shutterStart = 0.f;   ///< see `shutterTime`
    float shutterLength = 1.f;  ///< see `shutterTime`
    /// False: surfaces show their BSDF colours unlit, without lights, shadows or GI (`doShading`).
    bool doShading = true;
    /// Every camera sample counts as opaque in the alpha channel (`alphaAlwaysSolid`).
    bool alphaAlwaysSolid = false;
    /// Per BackgroundView: whether escaping rays of that view see `backgroundOverride` instead
    /// of the environment (`scene.bgOver.use*` and `scene.bgOver.direct/reflect/refract`).
    bool overridesBackground[3] = {false, false, false};
    XYZ backgroundOverride[3];
    float invPathSamples = 0.f;
    /// Length of the scene bounds' diagonal.
    float sceneDiagonal = 0.f;
    /// The part of the image the renderer renders (the image.region.* settings clipped to the
    /// image), set when the session begins.
    Bucket region;
    /// Passes the image renderer has completed in its current (or last) render: the renderer
    /// counts in it, and solvers that stop adding to their caches after a number of passes read
    /// it while rendering.
    std::atomic<std::uint64_t> completedPasses{0};
    /// The share of the samples this session renders, and what runs between its passes
    /// (Context::sampleSubset, Context::betweenPasses).
    SampleSubset sampleSubset;
    std::function<void(std::uint64_t passes)> betweenPasses;

    /// Scene-relative offset that moves a secondary ray's start off the surface it leaves. Final,
    /// so that the integrator's calls through the view need no dispatch.
    float rayEpsilon() const final { return sceneDiagonal * 8.5e-7f; }
    float sceneSize() const final { return sceneDiagonal; }
    std::unique_ptr<LightingEngine> lighting;
    /// What each camera sample and path vertex sees; rebuilt with the GI solvers.
    std::unique_ptr<Integrator> integrator;
    Rarazo::Stack<Abstract::RenderPass*, int> renderPasses;  ///< owned
    Abstract::Settings* settings = nullptr;
    FrameBuffer* frameBuffer = nullptr;
    Abstract::Logger* logger = nullptr;
    std::unique_ptr<Abstract::Camera> camera;
    std::unique_ptr<Abstract::RandomSampler> pixelSampler;

protected:
    /// The host's settings, frame buffer, logger (null: none) and stop flag, all borrowed.
    SessionView(Abstract::Settings* settings, FrameBuffer* frameBuffer, Abstract::Logger* logger,
                const std::atomic<bool>* abortFlag);

private:
    const std::atomic<bool>* abortFlag;
};
