#include "components/gi/Integrator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/AbstractCamera.h"
#include "components/AbstractPixelSampler.h"
#include "components/gi/AbstractGiSolver.h"
#include "components/gi/PtSettings.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/RenderSession.h"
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

float mean(const XYZ& c) { return (c.x + c.y + c.z) * (1.f / 3.f); }
float maxComponent(const XYZ& c) { return std::max(c.x, std::max(c.y, c.z)); }

bool clear(const XYZ& t) { return t.x >= CLEAR && t.y >= CLEAR && t.z >= CLEAR; }

// Visibility bit of the material that decides whether its opacity applies to a ray: camera
// rays, reflected rays, refracted rays and the other (diffuse, glossy) rays.
int visibilityBit(const ShadeContext& ctx) {
    if (ctx.depth == 0) return 0;
    if (ctx.rayKind == ShadeContext::RAY_REFLECTED) return 1;
    if (ctx.rayKind == ShadeContext::RAY_REFRACTED) return 2;
    return 3;
}

// Every bin of `r` times `f`; the transparency lane is the caller's to set afterwards.
void scale(ShadeResult& r, const XYZ& f) {
    r.shadows *= f;
    r.direct *= f;
    r.emission *= f;
    for (int k = 0; k < 4; ++k) r.gi[k] *= f;
}

// Bins of `b` times `f` added to `a`, keeping the transparency lane of `a`.
void addScaled(ShadeResult& a, const ShadeResult& b, const XYZ& f) {
    const float lane = a.transparency();
    a.shadows += b.shadows * f;
    a.direct += b.direct * f;
    a.emission += b.emission * f;
    for (int k = 0; k < 4; ++k) a.gi[k] += b.gi[k] * f;
    a.setTransparency(lane);
}

// The next vertex of the path from `parent`, before tracing.
void startChild(const ShadeContext& parent, ShadeContext& child, int rayKind, float multiplier,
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

// The medium attenuation over the segment that reached `ctx` (Beer-Lambert with the medium's
// absorption colour as coefficients per unit length).
XYZ attenuation(const ShadeContext& ctx) {
    if (!ctx.parent || !(ctx.segmentLength > 0.f)) return XYZ::WHITE;
    const MediumRecord medium = PathMedia::incoming(ctx);
    if (!medium.material) return XYZ::WHITE;
    XYZ a;
    for (int i = 0; i < 3; ++i) {
        a[i] = std::exp(std::clamp(-ctx.segmentLength * medium.attenuation[i], -88.37626f,
                                   88.37626f));
    }
    return a;
}

// What a ray that left the scene sees: the environment, or the replacement colour the settings
// give for its view. The camera's own rays (also through transparent surfaces) see the direct
// one; rays of a perfect mirror or of clear glass see the reflect and refract ones. Glossy and
// diffuse rays always see the environment, because light sampling, which their estimate is
// combined with, sees it too.
XYZ background(const RenderSession& session, const ShadeContext& ctx) {
    int view = -1;
    if (ctx.depth == 0) {
        view = RenderSession::SEEN_DIRECTLY;
    } else if (ctx.rayPdf == SPECULAR_PDF) {
        if (ctx.rayKind == ShadeContext::RAY_REFLECTED) view = RenderSession::SEEN_IN_REFLECTION;
        if (ctx.rayKind == ShadeContext::RAY_REFRACTED) view = RenderSession::SEEN_IN_REFRACTION;
    }
    if (view >= 0 && session.overridesBackground[view]) return session.backgroundOverride[view];
    return session.lighting->emittedRadiance(ctx);
}

// Unlit shading: the surface's BSDF colours by component, as if every direction saw white.
void shadeUnlit(ShadeContext& ctx, ShadeResult& result) {
    if (ctx.material->hasCustomShade) {
        ctx.material->customShade(ctx, result);
        return;
    }
    if (!ctx.evaluated) {
        ctx.material->getBsdf()->prepare(ctx);
        ctx.evaluated = true;
    }
    for (int k = 0; k < 4; ++k) result.gi[k] = ctx.bsdf.weights[k];
}

// What lies behind the surface of `ctx`: the same ray traced on and shaded.
void shadeBehind(const RenderSession& session, ShadeContext& ctx, float multiplier,
                 ShadeResult& result) {
    ShadeContext next;
    startChild(ctx, next, ctx.rayKind, multiplier, ctx.rayPdf);
    next.depth = ctx.depth;  // seeing through a surface is not a bounce
    LimitedRay ray;
    ray.origin = ctx.position();
    ray.direction = ctx.d;
    ray.tMin = session.rayEpsilon();
    ray.tMax = std::numeric_limits<float>::infinity();
    Integrator::trace(session, ray, next);
    Integrator::shadeVertex(session, next, result);
}

}  // namespace

void Integrator::addDirect(const LightingEngine::DirectResult& direct, ShadeResult& result) {
    const float lane = result.transparency();
    result.direct += direct.total;
    result.shadows += direct.shadow;
    for (int k = 0; k < 4; ++k) result.gi[k] += direct.components[k];
    result.setTransparency(lane);
}

bool Integrator::trace(const RenderSession& session, LimitedRay ray, ShadeContext& next) {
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
        next.N = next.hit.shadingNormal;
        next.segmentLength = hit.geometry.t() * directionLength;
        next.transparency = XYZ::BLACK;
        const Abstract::Material* material = next.material;
        if (material && (material->visibilityMask >> bit & 1)) {
            const XYZ opacity = material->opacity.eval(next);
            next.transparency = max(XYZ::WHITE - opacity, XYZ::BLACK);
            if (clear(next.transparency)) {
                ray.tMin = hit.geometry.t() * 1.0000008f + session.rayEpsilon();
                continue;
            }
        }
        Dir n = material ? material->getShadingNormal(next) : next.hit.shadingNormal;
        n.w = 0.f;
        // Interpolated and bumped normals can face away from the ray on the side the ray sees;
        // bend them just past the tangent plane so that shading stays on that side.
        const float side = dot(next.hit.geometricNormal, next.d);
        const float cosine = dot(n, next.d);
        if ((side < 0.f) != (cosine < 0.f)) {
            const float target = side < 0.f ? -NORMAL_BEND : NORMAL_BEND;
            n = normalize(n - next.d * (cosine - target));
        }
        next.N = n;
        return true;
    }
    next.primitive = nullptr;
    next.material = nullptr;
    next.group = nullptr;
    next.instance = nullptr;
    next.transparency = XYZ::WHITE;
    return false;
}

void Integrator::shadeSurface(const RenderSession& session, ShadeContext& ctx, ShadeResult& result) {
    result.clear();
    const Abstract::Material* material = ctx.material;
    if (!material) return;
    const LightingEngine& lighting = *session.lighting;
    if (!session.doShading) {
        shadeUnlit(ctx, result);
    } else if (material->hasCustomShade) {
        material->customShade(ctx, result);
    } else {
        if (!ctx.evaluated) {
            material->getBsdf()->prepare(ctx);
            ctx.evaluated = true;
        }
        const Abstract::GiSolver* solver =
            (ctx.flags & ShadeContext::IN_PATH_CONTINUATION)
                ? static_cast<const Abstract::GiSolver*>(lighting.secondarySolver())
                : static_cast<const Abstract::GiSolver*>(lighting.primarySolver());
        if (solver) solver->computeGi(ctx, result);
        for (Abstract::DeltaLight* light : lighting.deltaLights()) {
            XYZ visible;
            const BsdfComponents c = light->getIllumination(ctx, visible);
            const float lane = result.transparency();
            XYZ sum;
            for (int k = 0; k < 4; ++k) {
                result.gi[k] += c[k] * visible;
                sum += c[k];
            }
            result.direct += sum * visible;
            result.shadows += sum * (XYZ::WHITE - visible);
            result.setTransparency(lane);
        }
    }
    const float lane = result.transparency();
    result.emission += lighting.emittedRadiance(ctx);
    result.setTransparency(lane);
}

void Integrator::shadeVertex(const RenderSession& session, ShadeContext& ctx, ShadeResult& result) {
    result.clear();
    if (!ctx.hasHit()) {
        result.emission = background(session, ctx);
        result.setTransparency(1.f);
        return;
    }
    const XYZ a = attenuation(ctx);
    if (mean(a) < 1e-5f) return;
    if (ctx.depth > session.maxDepth) {
        result.emission = session.exitColor * a;
        return;
    }

    const XYZ t = ctx.transparency;
    const float tMean = mean(t);
    const float m = ctx.sampleMultiplier;
    if (m < session.invPathSamples && tMean >= 1e-6f) {
        // Little effort left for this vertex: shade either the surface or what lies behind it,
        // chosen by the mean transparency, each weighted to stay unbiased for coloured
        // transparency too.
        float u;
        ctx.sampler->getSamples1D(CHOICE_DIMENSION, 1, &u);
        if (tMean <= u) {
            shadeSurface(session, ctx, result);
            const float lane = result.transparency();
            scale(result, (XYZ::WHITE - t) * a / (1.f - tMean));
            result.setTransparency(lane * mean(a));
        } else {
            shadeBehind(session, ctx, m, result);
            const float lane = result.transparency();
            scale(result, t * a / tMean);
            result.setTransparency(lane);
        }
        return;
    }

    ctx.sampleMultiplier = std::max(0.2f, 1.f - tMean) * m;
    shadeSurface(session, ctx, result);
    ctx.sampleMultiplier = m;
    const XYZ cover = (XYZ::WHITE - t) * a;
    const float surfaceLane = result.transparency();
    scale(result, cover);
    float lane = surfaceLane * mean(cover);
    if (tMean > 1e-5f) {
        ShadeResult behind;
        shadeBehind(session, ctx, std::max(0.2f, tMean) * m, behind);
        addScaled(result, behind, t * a);
        lane += tMean * behind.transparency();
    }
    result.setTransparency(lane);
}

void Integrator::continuePath(const RenderSession& session, const PtSettings& pt,
                              ShadeContext& ctx, ShadeResult& result) {
    const Rarazo::BsdfBlock& block = ctx.bsdf;
    const BsdfComponents& w = block.weights;
    const bool mirror = block.reflectRoughness < 1e-6f;
    const bool clearGlass = block.refractRoughness < 1e-6f;
    const XYZ specular = (mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK);
    const XYZ rest = w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                     (clearGlass ? XYZ::BLACK : w.refract);
    const float m = ctx.sampleMultiplier;
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const LightingEngine& lighting = *session.lighting;
    const Dir wo = ctx.wo();
    const Pos origin = ctx.position();
    const float eps = session.rayEpsilon();

    if (maxComponent(specular) * m > 1e-5f) {
        const float n = maxComponent(specular) * pt.samples * m;
        const int count = std::min(int(n) + 1, 2);
        float u[2];
        ctx.sampler->getSamples1D(bsdfDimension(ctx.depth), count, u);
        float factor = 1.f / float(count);
        float multiplierScale = 1.f;
        bool survived = true;
        // Russian roulette: the path survives with probability n and then counts 1/n times.
        // Vertices shallower than raycaster.minDepth always go on, at full weight.
        if (count == 1 && ctx.depth >= session.minDepth) {
            if (n <= u[0]) {
                survived = false;
            } else {
                factor = 1.f / n;
                multiplierScale = factor;
                u[0] = std::min(u[0] / n, ONE_BELOW_ONE);
            }
        }
        for (int i = 0; survived && i < count; ++i) {
            Dir wi;
            XYZ weight;
            float probability;
            if (bsdf.sampleSpecular(block, wo, u[i], wi, weight, probability) == 0) continue;
            const int kind = dot(ctx.N, wi) >= 0.f ? ShadeContext::RAY_REFLECTED
                                                   : ShadeContext::RAY_REFRACTED;
            ShadeContext next;
            startChild(ctx, next, kind, std::max(0.2f, maxComponent(weight)) * m * multiplierScale,
                       SPECULAR_PDF);
            LimitedRay ray;
            ray.origin = origin;
            ray.direction = wi;
            ray.tMin = eps;
            ray.tMax = std::numeric_limits<float>::infinity();
            trace(session, ray, next);
            ShadeResult child;
            shadeVertex(session, next, child);
            const XYZ wf = weight * factor;
            result.direct += wf * child.emission;
            XYZ& bin = kind == ShadeContext::RAY_REFLECTED ? result.gi.reflect : result.gi.refract;
            bin += wf * child.total();
            if (kind == ShadeContext::RAY_REFRACTED) {
                result.setTransparency(result.transparency() + mean(wf) * child.transparency());
            }
        }
    }
    const float lane1 = result.transparency();

    if (maxComponent(rest) * m > 1e-5f) {
        const float g = mean(rest);
        const float gScaled = g >= 0.001f ? 0.7f * g + 0.3f : 0.f;
        const float n = m * pt.samples * gScaled;
        if (gScaled > 0.f) {
            const int directions = int(n) + 1;
            const int lightSamples = std::max(1, int(pt.areaSamplesMult * n));
            const float depthFactor =
                1.f - float(std::max(0, ctx.depth - 10)) / float(std::max(1, pt.maxDepth));
            const float bsdfCount = pt.hitLights ? float(directions) : 0.f;
            const float lightCount = pt.sampleLights ? float(lightSamples) : 0.f;
            if (pt.sampleLights) {
                LightingEngine::DirectResult direct;
                lighting.estimateDirect(ctx, lightDimension(ctx.depth), lightSamples, bsdfCount,
                                        direct);
                addDirect(direct, result);
            }
            const float invDirections = 1.f / float(directions);
            Vector2 u[DIRECTION_BATCH];
            Dir wi[DIRECTION_BATCH];
            BsdfComponents values[DIRECTION_BATCH];
            float pdfs[DIRECTION_BATCH];
            for (int start = 0; start < directions; start += DIRECTION_BATCH) {
                const int k = std::min(DIRECTION_BATCH, directions - start);
                ctx.sampler->getSamples2D(bsdfDimension(ctx.depth), k, u);
                bsdf.sample(block, wo, *ctx.sampler, u, k, wi, values, pdfs);
                for (int j = 0; j < k; ++j) {
                    const float pdf = pdfs[j];
                    if (!(pdf > 0.f) || !std::isfinite(pdf)) continue;
                    const float cosine = std::fabs(dot(ctx.N, wi[j]));
                    const float scaleJ = cosine / pdf * invDirections;
                    BsdfComponents throughput;
                    for (int c = 0; c < 4; ++c) throughput[c] = values[j][c] * scaleJ;
                    const XYZ total = throughput.sum();
                    if (!(maxComponent(total) > 0.f)) continue;
                    const int kind = pdf <= DIFFUSE_PDF ? 0
                                     : dot(ctx.N, wi[j]) >= 0.f ? ShadeContext::RAY_REFLECTED
                                                                : ShadeContext::RAY_REFRACTED;
                    ShadeContext next;
                    startChild(ctx, next, kind, mean(total) * depthFactor * m, pdf);
                    LimitedRay ray;
                    ray.origin = origin;
                    ray.direction = wi[j];
                    ray.tMin = eps;
                    ray.tMax = std::numeric_limits<float>::infinity();
                    const bool hit = trace(session, ray, next);
                    ShadeResult child;
                    shadeVertex(session, next, child);
                    XYZ incoming = child.total();
                    // Emission of lights found by this direction: weighed against the light
                    // samples by the power heuristic, or left to them entirely.
                    if (!hit || lighting.lightOf(next.primitive, next.instance)) {
                        const XYZ emitted = hit ? lighting.emittedRadiance(next) : child.emission;
                        float keep = 1.f;
                        if (!pt.hitLights) {
                            keep = 0.f;
                        } else if (lightCount > 0.f) {
                            keep = powerHeuristic(bsdfCount, pdf, lightCount,
                                                  lighting.lightPdf(ctx, next));
                        }
                        incoming -= emitted * (1.f - keep);
                    }
                    BsdfComponents contribution;
                    for (int c = 0; c < 4; ++c) contribution[c] = throughput[c] * incoming;
                    const float meanContribution = mean(contribution.sum());
                    if (meanContribution > pt.maxSampleIntensity) {
                        const float s = pt.maxSampleIntensity / meanContribution;
                        for (int c = 0; c < 4; ++c) contribution[c] *= s;
                    }
                    for (int c = 0; c < 4; ++c) result.gi[c] += contribution[c];
                }
            }
        }
    }
    result.setTransparency(lane1);
}

void Integrator::renderSample(const RenderSession& session, int thread,
                              Abstract::PixelSampler& sampler, const Vector2& position) {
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
    trace(session, ray, ctx);
    ShadeResult result;
    shadeVertex(session, ctx, result);
    // A sample traced while the host aborted may be cut short (a ray march gives up with a
    // miss): it is not a sample of the picture.
    if (session.aborted()) return;

    FrameBuffer& fb = *session.frameBuffer;
    fb.accumulate(FrameBuffer::BEAUTY, position, xyzToRgb(result.total() * weight));
    fb.accumulate(FrameBuffer::ALPHA, position,
                  session.alphaAlwaysSolid ? 1.f : 1.f - result.transparency());
    for (int i = 0; i < session.renderPasses.size(); ++i) {
        session.renderPasses[i]->accumulatePass(position, ctx, result, &fb);
    }
}
