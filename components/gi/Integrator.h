#pragma once

#include "components/directLighting/LightingEngine.h"
#include "components/gi/PtSettings.h"
#include "core/Export.h"
#include "core/Object.h"
#include "structs/Dir.h"
#include "structs/Vector2.h"

class SessionView;
struct LimitedRay;

namespace Abstract {
class PixelSampler;
}

namespace Rarazo {
struct BsdfBlock;
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

/// What happens to one camera sample, and to every vertex of its path: tracing (skipping
/// surfaces a ray sees through), shading (materials, point lights, GI solvers, emission,
/// transparency) and the path-tracing continuation that the GI solvers share. The renderers
/// decide where and when samples are taken; this decides what each one sees. Built by the
/// session with its GI solvers; read-only while rendering, so that all render threads share it.
class Integrator : private Noncopyable {
public:
    /// Reads the path-tracing settings of `session`, whose lighting engine must exist.
    explicit Integrator(const SessionView& session);

    /// Renders the sample at image position `position` (pixels, y down) with the current sample
    /// of `sampler` (lens at 2D dimension 2, shutter time at 1D dimension 4), on render thread
    /// `thread`, into the frame buffer's beauty, alpha and render passes. Safe to call from all
    /// render threads at once with distinct samplers.
    /// Returns whether the sample went into the frame buffer: one traced while the host aborted
    /// is dropped.
    bool renderSample(int thread, Abstract::PixelSampler& sampler, const Vector2& position) const;

    /// Traces `ray` for the vertex `next` (whose parent, depth, sampler, time, thread, flags and
    /// rayKind are set): fills the hit, material, normals and transparency, skipping surfaces
    /// fully transparent to this kind of ray. A hit on the back of the parent's own primitive, or
    /// on the surface of the medium the path is in, has its normals turned to face the ray. False
    /// when the ray leaves the scene (`next` then holds the ray only).
    bool trace(LimitedRay ray, Rarazo::ShadeContext& next) const;

    /// Shades the vertex `ctx` into `result`: medium attenuation, the depth limit, the surface
    /// and what is seen through it, blended by its transparency. A vertex without a hit shows
    /// the environment.
    void shadeVertex(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;

    /// The opaque surface at `ctx` alone: its own shading or its BSDF lit by the GI solver,
    /// point lights and its emission.
    void shadeSurface(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;

    /// Continues the path from the prepared vertex `ctx`: perfectly specular directions, then
    /// the glossy and diffuse components.
    void continuePath(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;
    /// The perfectly specular part of `continuePath` alone (mirrors, clear glass), for solvers
    /// that light the diffuse and glossy components themselves.
    void continueSpecularPath(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;

    /// Adds a direct-light estimate to the bins of `result`.
    static void addDirect(const LightingEngine::DirectResult& direct, Rarazo::ShadeResult& result);

    /// Sampler dimension of the BSDF and specular decisions at `depth`.
    static int bsdfDimension(int depth) { return depth < 10 ? 2 * depth + 5 : 65; }
    /// Sampler dimension of the light samples at `depth`.
    static int lightDimension(int depth) { return depth < 10 ? 2 * depth + 45 : 65; }

    /// The medium attenuation over the segment that reached `ctx` (Beer-Lambert with the
    /// medium's absorption colour as coefficients per unit length); the medium is read from the
    /// chain of parents.
    static XYZ attenuation(const Rarazo::ShadeContext& ctx);
    /// The shading normal of the hit at `ctx`, turned to the side of the surface its ray (`d`)
    /// sees.
    static Dir facingNormal(const Rarazo::ShadeContext& ctx);

    const PtSettings& settings() const { return pt; }

private:
    /// The perfect mirror and clear glass directions of `ctx`, of weight `specular`, with
    /// Russian roulette below one sample.
    void continueSpecular(Rarazo::ShadeContext& ctx, const XYZ& specular,
                          Rarazo::ShadeResult& result) const;
    /// The diffuse, translucent and rough components of `ctx`, of weight `scattered`: light
    /// sampling and BSDF sampling combined with the power heuristic (Veach 1997, eq. 9.13).
    void continueScattered(Rarazo::ShadeContext& ctx, const XYZ& scattered,
                           Rarazo::ShadeResult& result) const;
    struct ScatterPlan;
    /// One BSDF-sampled direction `wi` (density `pdf`, BSDF value times cosine over density in
    /// `throughput`): the light it brings, with emitters weighed against the light samples.
    void addScatteredDirection(Rarazo::ShadeContext& ctx, const Dir& wi, float pdf,
                               const BsdfComponents& throughput, const ScatterPlan& plan,
                               Rarazo::ShadeResult& result) const;
    /// Traces and shades the child `next` of `ctx` reached along `direction` into `child`; true
    /// when the ray hit a surface.
    bool shadeChild(const Rarazo::ShadeContext& ctx, const Dir& direction,
                    Rarazo::ShadeContext& next, Rarazo::ShadeResult& child) const;
    /// What lies behind the surface of `ctx`: the same ray traced on and shaded.
    void shadeBehind(Rarazo::ShadeContext& ctx, float multiplier,
                     Rarazo::ShadeResult& result) const;
    /// What a ray that left the scene sees at the vertex `ctx`.
    XYZ background(const Rarazo::ShadeContext& ctx) const;

    const SessionView& session;
    const LightingEngine& lighting;
    const PtSettings pt;
};
