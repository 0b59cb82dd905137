#include "components/gi/Integrator.h"

#include <algorithm>
#include <cmath>

#include "components/AbstractCamera.h"
#include "components/AbstractPixelSampler.h"
#include "components/SessionView.h"
#include "components/gi/AbstractGiSolver.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/lights/AbstractLight.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "scene/materials/bsdf/PathMedia.h"
#include "structs/colors/ColorTransform.h"
#include "utils/Sampling.h"
#include "utils/adt/ScratchArray.h"

using Rarazo::RayKind;
using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

constexpr int LENS_DIMENSION = 2;
constexpr int TIME_DIMENSION = 4;
constexpr int CHOICE_DIMENSION = 65;
constexpr float CLEAR = 0.999999f;
constexpr float ONE_BELOW_ONE = 0.9999999f;
// Continuation directions drawn per call: small, because every level of the path's recursion
// keeps its arrays on the render thread's stack.
constexpr int DIRECTION_BATCH = 16;
// Transparent surfaces one ray may pass through before it is stopped, whatever the scene.
constexpr int MAX_SKIPS = 1024;
// Non-specular directions with a density at most this (1 / (pi + 0.1), below a cosine lobe's
// peak) are treated as diffuse rays.
constexpr float DIFFUSE_PDF = 0.32830986f;
// How far a shading normal is bent back towards the side of the surface the ray sees.
constexpr float NORMAL_BEND = 0.01f;
// The density a specular continuation gives its ray (a stand-in for a delta distribution).
constexpr float SPECULAR_PDF = 1000.f;

float maxComponent(const XYZ& c) { return std::max(c.x, std::max(c.y, c.z)); }

bool clear(const XYZ& t) { return t.x >= CLEAR && t.y >= CLEAR && t.z >= CLEAR; }

// Visibility bit of the material that decides whether its opacity applies to a ray: camera
// rays, reflected rays, refracted rays and the other (diffuse, glossy) rays.
int visibilityBit(const ShadeContext& ctx) {
    if (ctx.depth == 0) return 0;
    if (ctx.rayKind == RayKind::REFLECTED) return 1;
    if (ctx.rayKind == RayKind::REFRACTED) return 2;
    return 3;
}

// The kind of a continuation along `wi` from a surface with shading normal `n`.
RayKind kindAlong(const Dir& n, const Dir& wi) {
    return dot(n, wi) >= 0.f ? RayKind::REFLECTED : RayKind::REFRACTED;
}

// A ray that meets a surface from inside sees its normals turned to face it. Two cases:
// - the back of the primitive the ray left (the far side of a sphere it refracted into, or
//   reflected inside). The primitive cannot tell by itself: the ray starts on its surface, on
//   either side of it as rounding has it, and a sphere negates its normal only for rays that
//   start inside;
// - the surface of the medium the path is in (any back face of a closed glass mesh, whose
//   triangles' normals look out).
// Glass that meets an outward normal from inside takes the exit for a grazing total internal
// reflection and ends the path: a glass mesh transmitted nothing, and camera and light paths,
// which enter a sphere at different places, were lost at different rates.
// Only a hit whose normal looks along the ray (a back face) is a candidate, which is tested first:
// the medium lookup then runs on back faces alone, not on every hit.
bool seenFromInside(const ShadeContext& next, const RayHit& hit) {
    if (!(dot(next.hit.geometricNormal, next.d) > 0.f)) return false;
    if (hit.primitive == next.parent->primitive && hit.instance == next.parent->instance) {
        return true;
    }
    return next.material && PathMedia::incoming(next).material == next.material;
}

void turnNormals(HitGeometry& hit) {
    const float w0 = hit.w0(), w1 = hit.w1();
    hit.geometricNormal = -hit.geometricNormal;
    hit.shadingNormal = -hit.shadingNormal;
    hit.setWeights(w0, w1);
}

// The next vertex of the path from `parent`, before tracing.
void startChild(const ShadeContext& parent, ShadeContext& child, RayKind rayKind, float multiplier,
                float pdf) {
    child.depth = parent.depth + 1;
    child.parent = &parent;
    child.sampler = parent.sampler;
    child.time = parent.time;
    child.threadIndex = parent.threadIndex;
    child.flags = parent.flags;
    child.rayKind = rayKind;
    child.sampleMultiplier = multiplier;
    child.rayPdf = pdf;
    child.session = parent.session;
}

}  // namespace

XYZ Integrator::attenuation(const ShadeContext& ctx) {
    if (!ctx.parent || !(ctx.segmentLength > 0.f)) return XYZ::WHITE;
    const MediumRecord medium = PathMedia::incoming(ctx);
    if (!medium.material) return XYZ::WHITE;
    XYZ a;
    for (int i = 0; i < 3; ++i) {
        a[i] =
            std::exp(std::clamp(-ctx.segmentLength * medium.attenuation[i], -88.37626f, 88.37626f));
    }
    return a;
}

Dir Integrator::facingNormal(const ShadeContext& ctx) {
    Dir n = ctx.material ? ctx.material->getShadingNormal(ctx) : ctx.hit.shadingNormal;
    n.w = 0.f;
    // Interpolated and bumped normals can face away from the ray on the side the ray sees;
    // bend them just past the tangent plane so that shading stays on that side.
    const float side = dot(ctx.hit.geometricNormal, ctx.d);
    const float cosine = dot(n, ctx.d);
    if ((side < 0.f) != (cosine < 0.f)) {
        const float target = side < 0.f ? -NORMAL_BEND : NORMAL_BEND;
        n = normalize(n - ctx.d * (cosine - target));
    }
    return n;
}

namespace {

// Prepares the BSDF block of the material at `ctx` once per vertex.
void prepareBsdf(ShadeContext& ctx) {
    if (ctx.evaluated) return;
    ctx.material->getBsdf()->prepare(ctx);
    ctx.evaluated = true;
}

// Unlit shading: the surface's BSDF colours by component, as if every direction saw white.
void shadeUnlit(ShadeContext& ctx, ShadeResult& result) {
    if (ctx.material->hasCustomShade) {
        ctx.material->customShade(ctx, result);
        return;
    }
    prepareBsdf(ctx);
    for (int k = 0; k < 4; ++k) result.gi[k] = ctx.bsdf.weights[k];
}

// The point lights' illumination of the prepared vertex `ctx`, split by BSDF component.
void addDeltaLights(const LightingEngine& lighting, const ShadeContext& ctx, ShadeResult& result) {
    for (Abstract::DeltaLight* light : lighting.deltaLights()) {
        XYZ visible;
        const BsdfComponents c = light->getIllumination(ctx, visible);
        XYZ sum;
        for (int k = 0; k < 4; ++k) {
            result.gi[k] += c[k] * visible;
            sum += c[k];
        }
        result.direct += sum * visible;
        result.shadows += sum * (XYZ::WHITE - visible);
    }
}

}  // namespace

/// How many samples one scattering vertex takes and how their estimates are weighed.
struct Integrator::ScatterPlan {
    int directions;     ///< BSDF-sampled directions
    int lightSamples;   ///< light samples of the direct estimate
    float bsdfCount;    ///< directions whose hits on emitters count (0: none do)
    float lightCount;   ///< light samples that count (0: lights are not sampled)
    float depthFactor;  ///< share of the sampling effort deep vertices pass on
};

Integrator::Integrator(const SessionView& session)
    : session(session), lighting(*session.lighting), pt(*session.settings) {}

void Integrator::addDirect(const LightingEngine::DirectResult& direct, ShadeResult& result) {
    result.direct += direct.total;
    result.shadows += direct.shadow;
    for (int k = 0; k < 4; ++k) result.gi[k] += direct.components[k];
}

// ---- Tracing -------------------------------------------------------------------------------

bool Integrator::trace(LimitedRay ray, ShadeContext& next) const {
    next.origin = ray.origin;
    const float directionLength = length(ray.direction);
    next.d = ray.direction / directionLength;
    next.evaluated = false;
    next.localLights.count = -1;
    const int bit = visibilityBit(next);
    for (int skip = 0; skip < MAX_SKIPS; ++skip) {
        RayHit hit;
        globalCounters.add(next.threadIndex, STAT_RAYS, 1);
        if (!session.intersect(next.time, ray, hit)) break;
        next.primitive = hit.primitive;
        next.group = hit.group;
        next.instance = hit.instance;
        next.material = hit.instance->material(hit.primitive->materialIndex);
        next.hit = session.worldHit(next.time, hit);
        if (next.parent && seenFromInside(next, hit)) turnNormals(next.hit);
        next.N = next.hit.shadingNormal;
        next.segmentLength = hit.geometry.t() * directionLength;
        next.transparency = XYZ::BLACK;
        const Abstract::Material* material = next.material;
        if (material && (material->visibilityMask >> bit & 1)) {
            const XYZ opacity = material->opacity.eval(next);
            next.transparency = max(XYZ::WHITE - opacity, XYZ::BLACK);
            if (clear(next.transparency)) {
                ray.skipPast(hit.geometry.t(), session.rayEpsilon());
                continue;
            }
        }
        next.N = facingNormal(next);
        return true;
    }
    next.primitive = nullptr;
    next.material = nullptr;
    next.group = nullptr;
    next.instance = nullptr;
    next.transparency = XYZ::WHITE;
    return false;
}

// ---- Shading -------------------------------------------------------------------------------

void Integrator::shadeSurface(ShadeContext& ctx, ShadeResult& result) const {
    result.clear();
    const Abstract::Material* material = ctx.material;
    if (!material) return;
    if (!session.doShading) {
        shadeUnlit(ctx, result);
    } else if (material->hasCustomShade) {
        material->customShade(ctx, result);
    } else {
        prepareBsdf(ctx);
        const Abstract::GiSolver* solver =
            (ctx.flags & ShadeContext::IN_PATH_CONTINUATION)
                ? static_cast<const Abstract::GiSolver*>(lighting.secondarySolver())
                : static_cast<const Abstract::GiSolver*>(lighting.primarySolver());
        if (solver) solver->computeGi(ctx, result);
        addDeltaLights(lighting, ctx, result);
    }
    result.emission += lighting.emittedRadiance(ctx);
}

void Integrator::shadeVertex(ShadeContext& ctx, ShadeResult& result) const {
    result.clear();
    if (!ctx.hasHit()) {
        result.emission = background(ctx);
        result.transparency = 1.f;
        return;
    }
    const XYZ a = attenuation(ctx);
    if (a.average() < 1e-5f) return;
    if (ctx.depth > session.maxDepth) {
        result.emission = session.exitColor * a;
        return;
    }

    const XYZ t = ctx.transparency;
    const float tMean = t.average();
    const float m = ctx.sampleMultiplier;
    if (m < session.invPathSamples && tMean >= 1e-6f) {
        // Little effort left for this vertex: shade either the surface or what lies behind it,
        // chosen by the mean transparency, each weighted to stay unbiased for coloured
        // transparency too.
        float u;
        ctx.sampler->getSamples1D(CHOICE_DIMENSION, 1, &u);
        if (tMean <= u) {
            shadeSurface(ctx, result);
            result.scale((XYZ::WHITE - t) * a / (1.f - tMean));
            result.transparency *= a.average();
        } else {
            shadeBehind(ctx, m, result);
            result.scale(t * a / tMean);
        }
        return;
    }

    ctx.sampleMultiplier = std::max(0.2f, 1.f - tMean) * m;
    shadeSurface(ctx, result);
    ctx.sampleMultiplier = m;
    const XYZ cover = (XYZ::WHITE - t) * a;
    result.scale(cover);
    result.transparency *= cover.average();
    if (tMean > 1e-5f) {
        ShadeResult behind;
        shadeBehind(ctx, std::max(0.2f, tMean) * m, behind);
        result.addScaled(behind, t * a);
        result.transparency += tMean * behind.transparency;
    }
}

void Integrator::shadeBehind(ShadeContext& ctx, float multiplier, ShadeResult& result) const {
    ShadeContext next;
    startChild(ctx, next, ctx.rayKind, multiplier, ctx.rayPdf);
    next.depth = ctx.depth;  // seeing through a surface is not a bounce
    trace(spawnRay(ctx.position(), ctx.d, session.rayEpsilon()), next);
    shadeVertex(next, result);
}

// What a ray that left the scene sees: the environment, or the replacement colour the settings
// give for its view. The camera's own rays (also through transparent surfaces) see the direct
// one; rays of a perfect mirror or of clear glass see the reflect and refract ones. Glossy and
// diffuse rays always see the environment, because light sampling, which their estimate is
// combined with, sees it too.
XYZ Integrator::background(const ShadeContext& ctx) const {
    int view = -1;
    if (ctx.depth == 0) {
        view = SessionView::SEEN_DIRECTLY;
    } else if (ctx.rayPdf == SPECULAR_PDF) {
        if (ctx.rayKind == RayKind::REFLECTED) view = SessionView::SEEN_IN_REFLECTION;
        if (ctx.rayKind == RayKind::REFRACTED) view = SessionView::SEEN_IN_REFRACTION;
    }
    if (view >= 0 && session.overridesBackground[view]) return session.backgroundOverride[view];
    return lighting.emittedRadiance(ctx);
}

// ---- Path continuation ---------------------------------------------------------------------

void Integrator::continuePath(ShadeContext& ctx, ShadeResult& result) const {
    const BsdfComponents& w = ctx.bsdf.weights;
    const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
    const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
    const XYZ specular = (mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK);
    const XYZ scattered = w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                          (clearGlass ? XYZ::BLACK : w.refract);
    const float m = ctx.sampleMultiplier;
    if (maxComponent(specular) * m > 1e-5f) continueSpecular(ctx, specular, result);
    if (maxComponent(scattered) * m > 1e-5f) continueScattered(ctx, scattered, result);
}

void Integrator::continueSpecularPath(ShadeContext& ctx, ShadeResult& result) const {
    const BsdfComponents& w = ctx.bsdf.weights;
    const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
    const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
    const XYZ specular = (mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK);
    if (maxComponent(specular) * ctx.sampleMultiplier > 1e-5f) {
        continueSpecular(ctx, specular, result);
    }
}

void Integrator::continueSpecular(ShadeContext& ctx, const XYZ& specular,
                                  ShadeResult& result) const {
    const float m = ctx.sampleMultiplier;
    const float n = maxComponent(specular) * pt.samples * m;
    const int count = std::min(int(n) + 1, 2);
    float u[2];
    ctx.sampler->getSamples1D(bsdfDimension(ctx.depth), count, u);
    // Each direction's share of the estimate, which is also its share of the vertex's effort
    // (its multiplier), as for the scattered directions: two directions at the full multiplier
    // would double the work at every level, and inside a clear sphere, where grazing paths keep
    // reflecting most of their light, the tree of rays would grow without end.
    float factor = 1.f / float(count);
    // Russian roulette: the path survives with probability n and then counts 1/n times.
    // Vertices shallower than raycaster.minDepth always go on, at full weight.
    if (count == 1 && ctx.depth >= session.minDepth) {
        if (n <= u[0]) return;
        factor = 1.f / n;
        u[0] = std::min(u[0] / n, ONE_BELOW_ONE);
    }
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    for (int i = 0; i < count; ++i) {
        Dir wi;
        XYZ weight;
        float probability;
        if (bsdf.sampleSpecular(ctx.bsdf, wo, u[i], wi, weight, probability) == 0) continue;
        const RayKind kind = kindAlong(ctx.N, wi);
        ShadeContext next;
        startChild(ctx, next, kind, std::max(0.2f, maxComponent(weight)) * m * factor,
                   SPECULAR_PDF);
        ShadeResult child;
        shadeChild(ctx, wi, next, child);
        const XYZ wf = weight * factor;
        result.direct += wf * child.emission;
        XYZ& bin = kind == RayKind::REFLECTED ? result.gi.reflect : result.gi.refract;
        bin += wf * child.total();
        if (kind == RayKind::REFRACTED) result.transparency += wf.average() * child.transparency;
    }
}

void Integrator::continueScattered(ShadeContext& ctx, const XYZ& scattered,
                                   ShadeResult& result) const {
    const float g = scattered.average();
    const float gScaled = g >= 0.001f ? 0.7f * g + 0.3f : 0.f;
    if (!(gScaled > 0.f)) return;
    const float n = ctx.sampleMultiplier * pt.samples * gScaled;
    ScatterPlan plan;
    plan.directions = int(n) + 1;
    plan.lightSamples = std::max(1, int(pt.areaSamplesMult * n));
    plan.depthFactor = 1.f - float(std::max(0, ctx.depth - 10)) / float(std::max(1, pt.maxDepth));
    plan.bsdfCount = pt.hitsLights() ? float(plan.directions) : 0.f;
    plan.lightCount = pt.samplesLights() ? float(plan.lightSamples) : 0.f;
    if (pt.samplesLights()) {
        LightingEngine::DirectResult direct;
        lighting.estimateDirect(ctx, lightDimension(ctx.depth), plan.lightSamples, plan.bsdfCount,
                                direct);
        addDirect(direct, result);
    }
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const float invDirections = 1.f / float(plan.directions);
    Rarazo::ScratchArray<Vector2, DIRECTION_BATCH> u;
    Rarazo::ScratchArray<Dir, DIRECTION_BATCH> wi;
    Rarazo::ScratchArray<BsdfComponents, DIRECTION_BATCH> values;
    float pdfs[DIRECTION_BATCH];
    for (int start = 0; start < plan.directions; start += DIRECTION_BATCH) {
        const int k = std::min(DIRECTION_BATCH, plan.directions - start);
        ctx.sampler->getSamples2D(bsdfDimension(ctx.depth), k, u);
        bsdf.sample(ctx.bsdf, wo, *ctx.sampler, u, k, wi, values, pdfs);
        for (int j = 0; j < k; ++j) {
            const float pdf = pdfs[j];
            if (!(pdf > 0.f) || !std::isfinite(pdf)) continue;
            const float scale = std::fabs(dot(ctx.N, wi[j])) / pdf * invDirections;
            BsdfComponents throughput;
            for (int c = 0; c < 4; ++c) throughput[c] = values[j][c] * scale;
            addScatteredDirection(ctx, wi[j], pdf, throughput, plan, result);
        }
    }
}

// This step and shadeChild are forced inline into the scattering loop: as separate calls the
// named steps cost about 3% of a Lambertian Cornell box render.
[[gnu::always_inline]] inline void Integrator::addScatteredDirection(
    ShadeContext& ctx, const Dir& wi, float pdf, const BsdfComponents& throughput,
    const ScatterPlan& plan, ShadeResult& result) const {
    const XYZ total = throughput.sum();
    if (!(maxComponent(total) > 0.f)) return;
    const RayKind kind = pdf <= DIFFUSE_PDF ? RayKind::DIFFUSE : kindAlong(ctx.N, wi);
    ShadeContext next;
    startChild(ctx, next, kind, total.average() * plan.depthFactor * ctx.sampleMultiplier, pdf);
    ShadeResult child;
    const bool hit = shadeChild(ctx, wi, next, child);
    XYZ incoming = child.total();
    // Emission of lights found by this direction: weighed against the light samples by the
    // power heuristic, or left to them entirely. An escaping ray finds the environment and the
    // sun at once, each weighed by its own density.
    const auto keep = [&](float lightPdf) {
        if (!pt.hitsLights()) return 0.f;
        if (!(plan.lightCount > 0.f)) return 1.f;
        return powerHeuristic(plan.bsdfCount, pdf, plan.lightCount, lightPdf);
    };
    if (hit) {
        if (lighting.lightOf(next.primitive, next.instance)) {
            incoming -= lighting.emittedRadiance(next) * (1.f - keep(lighting.lightPdf(ctx, next)));
        }
    } else {
        // Scattered rays always see the environment itself (background replacements are for
        // camera, mirror and clear-glass rays).
        for (int k = 0; k < lighting.escapeLightCount(); ++k) {
            const Abstract::Light& light = lighting.escapeLight(k);
            const LightRadiance found = light.getRadiance(ctx.time, ctx.position(), wi);
            incoming -= found.L * (1.f - keep(lighting.choiceProbability(ctx, light) * found.pdf));
        }
    }
    BsdfComponents contribution;
    for (int c = 0; c < 4; ++c) contribution[c] = throughput[c] * incoming;
    const float meanContribution = contribution.sum().average();
    if (meanContribution > pt.maxSampleIntensity) {
        const float s = pt.maxSampleIntensity / meanContribution;
        for (int c = 0; c < 4; ++c) contribution[c] *= s;
    }
    for (int c = 0; c < 4; ++c) result.gi[c] += contribution[c];
}

[[gnu::always_inline]] inline bool Integrator::shadeChild(const ShadeContext& ctx,
                                                          const Dir& direction, ShadeContext& next,
                                                          ShadeResult& child) const {
    const bool hit = trace(spawnRay(ctx.position(), direction, session.rayEpsilon()), next);
    shadeVertex(next, child);
    return hit;
}

// ---- Camera samples ------------------------------------------------------------------------

bool Integrator::renderSample(int thread, Abstract::PixelSampler& sampler,
                              const Vector2& position) const {
    float time;
    Vector2 lens;
    sampler.getSamples1D(TIME_DIMENSION, 1, &time);
    time = session.shutterTime(time);
    sampler.getSamples2D(LENS_DIMENSION, 1, &lens);
    XYZ weight;
    LimitedRay ray;
    session.camera->generateRays(&time, &position, &lens, 1, &weight, &ray);
    globalCounters.add(thread, STAT_SAMPLES, 1);

    ShadeContext ctx;
    ctx.sampler = &sampler;
    ctx.time = time;
    ctx.threadIndex = thread;
    ctx.session = &session;
    trace(ray, ctx);
    ShadeResult result;
    shadeVertex(ctx, result);
    // A sample traced while the host aborted may be cut short (a ray march gives up with a
    // miss): it is not a sample of the picture.
    if (session.aborted()) return false;

    FrameBuffer& fb = *session.frameBuffer;
    fb.accumulate(FrameBuffer::BEAUTY, position, xyzToRgb(result.total() * weight));
    fb.accumulate(FrameBuffer::ALPHA, position,
                  session.alphaAlwaysSolid ? 1.f : 1.f - result.transparency);
    for (int i = 0; i < session.renderPasses.size(); ++i) {
        session.renderPasses[i]->accumulatePass(position, ctx, result, &fb);
    }
    return true;
}
