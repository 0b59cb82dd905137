#pragma once

#include <cstdint>
#include <vector>

#include "components/particles/ParticleTracer.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/materials/ShadeContext.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"

class LightTracerRenderer;

namespace Abstract {
class Camera;
class Light;
}  // namespace Abstract

/// One thread's light paths (Veach 1997, section 10.2, the s = k, t = 1 strategy of
/// bidirectional path tracing): a path leaves a light chosen by power, scatters through the
/// scene by BSDF sampling with Russian roulette, and every vertex, the one on the light
/// included, is connected to the camera. A visible connection splats its contribution
///
///     C = beta f(x, to camera <- to light) |cos_g(to camera)| |cos_s(to light)| / |cos_g(to
///     light)|
///         * W / r^2
///
/// at the pixel the camera sees x in, where beta is the path's throughput arriving at x, W the
/// camera's importance (evalImportance, which holds the cosine at the camera and is normalised
/// over the whole film) and r the distance to the lens point. The ratio of shading to geometric
/// cosines is the adjoint correction for shading normals (Veach 1997, section 5.3); refraction
/// does not scale importance by the squared ratio of indices. The BSDF of a connection is
/// evaluated as the path tracer would from the camera's side, so both converge to one image.
class LightTracerHandler {
public:
    using Job = ParticleTracer<LightTracerRenderer, LightTracerHandler>;

    LightTracerHandler(LightTracerRenderer& owner, const Job& job, int thread);

    /// Traces light path `particle` and splats its connections into the owner's sums.
    void trace(std::int64_t particle);

private:
    /// The camera ray of `particle` (see LightTracerRenderer): the background where it leaves
    /// the scene, and its coverage.
    void traceCameraRay(std::int64_t particle);
    /// Connects the emitting point of a path to the camera.
    void connectEmitter(const Abstract::Light& light, const Pos& origin, const Dir& normal,
                        float choiceAndAreaPdf);
    /// Connects the surface vertex `ctx` (reached with throughput `beta`) to the camera.
    void connectSurface(const Rarazo::ShadeContext& ctx, const XYZ& beta);
    /// The camera's importance for light leaving `x`: W / r^2 in `weight`, the unit direction
    /// towards the lens point, the pixel, the distance; false when the camera does not see `x`
    /// (behind it, outside the image, or occluded).
    bool seenByCamera(const Pos& x, float offset, Dir& toCamera, float& weight, Vector2& pixel);

    LightTracerRenderer& owner;
    const Job& job;
    const SessionView& session;
    const Abstract::Camera& camera;
    const int thread;
    float time = 0.f;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The vertices of the current light path, by depth (0 unused).
    std::vector<Rarazo::ShadeContext> path;
};
