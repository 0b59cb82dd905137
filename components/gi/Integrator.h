#pragma once

#include "components/directLighting/LightingEngine.h"
#include "core/Export.h"
#include "structs/Vector2.h"

class RenderSession;
struct LimitedRay;
struct PtSettings;

namespace Abstract {
class PixelSampler;
}

namespace Rarazo {
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

/// What happens to one camera sample, and to every vertex of its path: tracing (skipping
/// surfaces a ray sees through), shading (materials, point lights, GI solvers, emission,
/// transparency) and the path-tracing continuation that the GI solvers share. The renderers
/// decide where and when samples are taken; this decides what each one sees.
class RARAZO_API Integrator {
public:
    /// Renders the sample at image position `position` (pixels, y down) with the current sample
    /// of `sampler` (lens at 2D dimension 2, shutter time at 1D dimension 4), on render thread
    /// `thread`, into the frame buffer's beauty, alpha and render passes. Safe to call from all
    /// render threads at once with distinct samplers.
    static void renderSample(const RenderSession& session, int thread,
                             Abstract::PixelSampler& sampler, const Vector2& position);

    /// Traces `ray` for the vertex `next` (whose parent, depth, sampler, time, thread, flags and
    /// rayKind are set): fills the hit, material, normals and transparency, skipping surfaces
    /// fully transparent to this kind of ray. False when the ray leaves the scene (`next` then
    /// holds the ray only).
    static bool trace(const RenderSession& session, LimitedRay ray, Rarazo::ShadeContext& next);

    /// Shades the vertex `ctx` into `result`: medium attenuation, the depth limit, the surface
    /// and what is seen through it, blended by its transparency. A vertex without a hit shows
    /// the environment.
    static void shadeVertex(const RenderSession& session, Rarazo::ShadeContext& ctx,
                            Rarazo::ShadeResult& result);

    /// The opaque surface at `ctx` alone: its own shading or its BSDF lit by the GI solver,
    /// point lights and its emission.
    static void shadeSurface(const RenderSession& session, Rarazo::ShadeContext& ctx,
                             Rarazo::ShadeResult& result);

    /// Continues the path from the prepared vertex `ctx`: perfectly specular directions (with
    /// Russian roulette below one sample), then the glossy and diffuse components by BSDF and
    /// light sampling combined with the power heuristic.
    static void continuePath(const RenderSession& session, const PtSettings& pt,
                             Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result);

    /// Adds a direct-light estimate to the bins of `result`.
    static void addDirect(const LightingEngine::DirectResult& direct, Rarazo::ShadeResult& result);

    /// Sampler dimension of the BSDF and specular decisions at `depth`.
    static int bsdfDimension(int depth) { return depth < 10 ? 2 * depth + 5 : 65; }
    /// Sampler dimension of the light samples at `depth`.
    static int lightDimension(int depth) { return depth < 10 ? 2 * depth + 45 : 65; }
};
