#include "components/gi/hdCache/HdPrecompHandler.h"

#include <algorithm>
#include <cmath>

#include "components/AbstractCamera.h"
#include "components/gi/Integrator.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "core/Exception.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

using Rarazo::RayKind;
using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

// Throw site of a lookup outcome without a branch during the precomputation.
constexpr int PRECOMPUTATION_SITE = 65;

// Sampler dimensions of a path's decisions; the generator is plain pseudo-random, so they only
// name the decisions.
constexpr int TIME_DIMENSION = 0;
constexpr int PIXEL_DIMENSION = 1;
constexpr int LENS_DIMENSION = 2;
constexpr int SCATTER_DIMENSION = 5;
// The integrator's conventions for the density of the ray that reached a vertex: specular rays
// carry a stand-in density, non-specular ones no denser than this count as diffuse.
constexpr float SPECULAR_PDF = 1000.f;
constexpr float DIFFUSE_PDF = 0.32830986f;
constexpr float MAX_SURVIVAL = 0.95f;

float maxComponent(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

}  // namespace

HdPrecompHandler::HdPrecompHandler(HdCacheGiSolver& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
      camera(*job.view().camera),
      thread(thread),
      depthLimit(std::min(job.maxDepth(), job.view().maxDepth + 1)),
      region(job.view().region),
      path(std::size_t(std::max(depthLimit, 1))) {}

bool HdPrecompHandler::traceCameraRay(std::int64_t particle, ShadeContext& ctx) {
    const std::int64_t width = region.width();
    const std::int64_t k = particle % region.area();
    Vector2 offset, lens;
    random.getSamples2D(PIXEL_DIMENSION, 1, &offset);
    random.getSamples2D(LENS_DIMENSION, 1, &lens);
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    const float time = session.shutterTime(u);
    const Vector2 pixel(float(region.start.x + k % width) + offset.x,
                        float(region.start.y + k / width) + offset.y);
    XYZ weight;
    LimitedRay ray;
    camera.generateRays(&time, &pixel, &lens, 1, &weight, &ray);
    ctx = ShadeContext();
    ctx.sampler = &random;
    ctx.time = time;
    ctx.threadIndex = thread;
    ctx.session = &session;
    return session.integrator->trace(ray, ctx);
}

void HdPrecompHandler::visit(ShadeContext& ctx) {
    HdCacheGiSolver::Query query;
    HdCacheGiSolver::Estimate estimate;
    switch (owner.interpolate(ctx, query, estimate)) {
        case HdCacheGiSolver::INTERPOLATED:
        case HdCacheGiSolver::NOT_CACHEABLE: return;
        case HdCacheGiSolver::NO_RECORD:
            if (owner.recordCount() < owner.config().maxRecords) {
                ShadeResult result;
                owner.createRecord(ctx, query, result);
            }
            return;
        default: Exception::todoAt("components/gi/hdCache/HdCacheGiSolver", PRECOMPUTATION_SITE);
    }
}

bool HdPrecompHandler::scatter(const ShadeContext& ctx, ShadeContext& next) {
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const BsdfComponents& w = ctx.bsdf.weights;
    const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
    const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
    const float specular =
        maxComponent((mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK));
    const float scattered =
        maxComponent(w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                     (clearGlass ? XYZ::BLACK : w.refract));
    if (!(specular + scattered > 0.f)) return false;
    const float pSpecular = specular / (specular + scattered);
    Vector2 r[2];
    random.getSamples2D(SCATTER_DIMENSION, 2, r);
    float q;
    random.getSamples1D(SCATTER_DIMENSION, 1, &q);
    const Dir wo = ctx.wo();
    Dir wi;
    XYZ throughput;
    float pdf = SPECULAR_PDF;
    if (r[0].x < pSpecular) {
        float probability;
        if (bsdf.sampleSpecular(ctx.bsdf, wo, r[0].y, wi, throughput, probability) == 0) {
            return false;
        }
    } else {
        BsdfComponents f;
        bsdf.sample(ctx.bsdf, wo, random, &r[1], 1, &wi, &f, &pdf);
        if (!(pdf > 0.f) || !std::isfinite(pdf)) return false;
        throughput = f.sum() * (std::fabs(dot(ctx.N, wi)) / pdf);
    }
    // The path goes on with about the probability the surface scatters light at all.
    const float survival = std::min(MAX_SURVIVAL, maxComponent(throughput));
    if (!(q < survival)) return false;

    next = ShadeContext();
    next.depth = ctx.depth + 1;
    next.parent = &ctx;
    next.sampler = &random;
    next.time = ctx.time;
    next.threadIndex = thread;
    next.session = &session;
    next.rayPdf = pdf;
    next.rayKind = pdf <= DIFFUSE_PDF      ? RayKind::DIFFUSE
                   : dot(ctx.N, wi) >= 0.f ? RayKind::REFLECTED
                                           : RayKind::REFRACTED;
    return session.integrator->trace(spawnRay(ctx.position(), wi, session.rayEpsilon()), next);
}

void HdPrecompHandler::trace(std::int64_t particle) {
    if (region.area() <= 0) return;
    random.seed(job.particleSeed(particle));
    if (!traceCameraRay(particle, path[0])) return;
    for (int depth = 0;; ++depth) {
        ShadeContext& ctx = path[std::size_t(depth)];
        const Abstract::Material* material = ctx.material;
        if (!material || material->hasCustomShade || !material->getBsdf()) return;
        material->getBsdf()->prepare(ctx);
        ctx.evaluated = true;
        visit(ctx);
        if (depth + 1 >= depthLimit || !scatter(ctx, path[std::size_t(depth) + 1])) return;
    }
}
