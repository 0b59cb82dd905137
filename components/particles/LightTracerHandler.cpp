#include "components/particles/LightTracerHandler.h"

#include <algorithm>
#include <cmath>

#include "components/AbstractCamera.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "components/particles/LightTracerRenderer.h"
#include "components/particles/RussianRoulette.h"
#include "core/StatCounters.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

// Sampler dimensions of a light path's decisions; the generator is plain pseudo-random, so they
// only name the decisions.
constexpr int PIXEL_DIMENSION = 6;
constexpr int TIME_DIMENSION = 0;
constexpr int LIGHT_DIMENSION = 1;
constexpr int LENS_DIMENSION = 2;
constexpr int EMISSION_DIMENSION = 3;
constexpr int SCATTER_DIMENSION = 5;

// Connections nearer to the lens than this fraction of the scene size are dropped: their
// importance grows without bound as 1 / r^2.
constexpr float MIN_CAMERA_DISTANCE = 1e-6f;

float maxComponent(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

}  // namespace

LightTracerHandler::LightTracerHandler(LightTracerRenderer& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
      lighting(*job.view().lighting),
      camera(*job.view().camera),
      thread(thread),
      path(std::size_t(std::max(job.maxDepth(), 0)) + 1) {}

bool LightTracerHandler::seenByCamera(const Pos& x, float offset, Dir& toCamera, float& weight,
                                      Vector2& pixel) {
    Vector2 lens;
    random.getSamples2D(LENS_DIMENSION, 1, &lens);
    Pos lensPoint;
    const XYZ importance = camera.evalImportance(time, x, lens, lensPoint, pixel);
    const float w = importance.y;
    if (!(w > 0.f) || !std::isfinite(pixel.x) || !std::isfinite(pixel.y)) return false;
    const Dir d = lensPoint - x;
    const float r2 = lengthSqr(d);
    const float scale = MIN_CAMERA_DISTANCE * session.sceneDiagonal;
    if (!(r2 > scale * scale)) return false;
    const float r = std::sqrt(r2);
    toCamera = d / r;
    // Occluders between the point and the lens (the lens itself is no geometry).
    globalCounters.add(thread, STAT_SHADOW_RAYS, 1);
    const XYZ passed =
        session.transmittance(time, spawnRay(x, toCamera, offset, r * (1.f - 1e-5f)));
    weight = w / r2 * passed.average();
    return weight > 0.f;
}

void LightTracerHandler::connectEmitter(const Abstract::Light& light, const Pos& origin,
                                        const Dir& normal, float pdf) {
    Dir toCamera;
    float weight;
    Vector2 pixel;
    if (!seenByCamera(origin, session.rayEpsilon(), toCamera, weight, pixel)) return;
    HitGeometry hit;
    hit.position = origin;
    hit.shadingNormal = normal;
    hit.geometricNormal = normal;
    float areaPdf;
    const XYZ emitted = light.getEmissionAt(time, hit, toCamera, areaPdf);
    // Radiance leaving the surface towards the camera, over the density of the point: the cosine
    // at the light is that of the connection.
    const float cosine = std::fabs(dot(normal, toCamera));
    owner.splat(pixel, emitted * (cosine * weight / pdf));
}

void LightTracerHandler::connectSurface(const ShadeContext& ctx, const XYZ& beta) {
    Dir toCamera;
    float weight;
    Vector2 pixel;
    if (!seenByCamera(ctx.position(), session.rayEpsilon(), toCamera, weight, pixel)) return;
    const Dir toLight = -ctx.d;
    const Dir& ng = ctx.hit.geometricNormal;
    const float cosLightG = std::fabs(dot(toLight, ng));
    if (!(cosLightG > 1e-6f)) return;
    // The vertex as a camera ray reaching it would see it, so that the BSDF is prepared and
    // evaluated exactly as the path tracer does for light arriving from `toLight`.
    ShadeContext view = ctx;
    view.d = -toCamera;
    view.evaluated = false;
    view.N = Integrator::facingNormal(view);
    const Abstract::Bsdf& bsdf = *view.material->getBsdf();
    bsdf.prepare(view);
    BsdfComponents f;
    float pdf;
    bsdf.eval(view.bsdf, toCamera, &toLight, 1, &f, &pdf);
    const float adjoint =
        std::fabs(dot(toCamera, ng)) * std::fabs(dot(toLight, view.N)) / cosLightG;
    owner.splat(pixel, beta * f.sum() * (adjoint * weight));
}

void LightTracerHandler::traceCameraRay(std::int64_t particle) {
    Vector2 offset, lens;
    random.getSamples2D(PIXEL_DIMENSION, 1, &offset);
    random.getSamples2D(LENS_DIMENSION, 1, &lens);
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    const float rayTime = session.shutterTime(u);
    const Vector2 pixel = owner.cameraPixel(particle) + offset;
    XYZ weight;
    LimitedRay ray;
    camera.generateRays(&rayTime, &pixel, &lens, 1, &weight, &ray);
    ShadeContext ctx;
    ctx.sampler = &random;
    ctx.time = rayTime;
    ctx.threadIndex = thread;
    ctx.session = &session;
    const bool hit = session.integrator->trace(ray, ctx);
    // Light paths reach every surface that scatters light; what they cannot reach is the
    // background, and surfaces that shade themselves (non-shaded colours) without taking light.
    if (hit && !(ctx.material && ctx.material->hasCustomShade)) {
        owner.addCoverage(pixel, 1.f);
        return;
    }
    ShadeResult seen;
    session.integrator->shadeVertex(ctx, seen);
    owner.splat(pixel, seen.total() * weight);
    owner.addCoverage(pixel, session.alphaAlwaysSolid ? 1.f : 1.f - seen.transparency);
}

void LightTracerHandler::trace(std::int64_t particle) {
    random.seed(job.particleSeed(particle));
    // A light path is the light tracer's sample.
    globalCounters.add(thread, STAT_SAMPLES, 1);
    traceCameraRay(particle);
    const auto& lights = lighting.powerDistribution();
    if (lights.size() == 0) return;
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    time = session.shutterTime(u);

    // The light, by power.
    random.getSamples1D(LIGHT_DIMENSION, 1, &u);
    int k = 0;
    while (k + 1 < lights.size() && !(u < lights[k].cumulative)) ++k;
    const float choice = lights[k].weight;
    if (!(choice > 0.f)) return;
    const Abstract::Light& light = *lights[k].light;
    Vector2 e[2];
    random.getSamples2D(EMISSION_DIMENSION, 2, e);
    EmittedPhoton photon;
    light.emitPhoton(time, e[0], e[1], photon);
    if (!(photon.directionPdf > 0.f)) return;
    // A point light is a delta in position: its density is 1 against the delta of the
    // measurement, and it has no surface to tilt its emission.
    const bool point = !(photon.areaPdf > 0.f);
    const float positionPdf = choice * (point ? 1.f : photon.areaPdf);
    if (!point && !light.isInfinite())
        connectEmitter(light, photon.origin, photon.normal, positionPdf);

    const float cosine = point ? 1.f : std::fabs(dot(photon.normal, photon.direction));
    XYZ beta = photon.power * (cosine / (positionPdf * photon.directionPdf));
    Pos origin = photon.origin;
    Dir direction = photon.direction;
    float offset = point ? 0.f : session.rayEpsilon();
    const int maxDepth = job.maxDepth();
    for (int depth = 1; depth <= maxDepth; ++depth) {
        if (!(maxComponent(beta) > 0.f)) return;
        // The vertices stay linked: a BSDF reads from them which medium the path is in.
        ShadeContext& ctx = path[std::size_t(depth)];
        ctx = ShadeContext();
        ctx.depth = depth;
        ctx.parent = depth > 1 ? &path[std::size_t(depth - 1)] : nullptr;
        ctx.sampler = &random;
        ctx.time = time;
        ctx.threadIndex = thread;
        ctx.session = &session;
        if (!session.integrator->trace(spawnRay(origin, direction, offset), ctx)) return;
        const Abstract::Material* material = ctx.material;
        if (!material || material->hasCustomShade || !material->getBsdf()) return;
        beta = beta * Integrator::attenuation(ctx);
        connectSurface(ctx, beta);

        // Scatter: the BSDF prepared for light arriving along the path, sampled for where it
        // leaves. BSDFs are reciprocal but for refraction's radiance scaling, which importance
        // does not carry.
        const Abstract::Bsdf& bsdf = *material->getBsdf();
        bsdf.prepare(ctx);
        ctx.bsdf.noEtaSquared = true;
        const Dir wo = ctx.wo();
        const BsdfComponents& w = ctx.bsdf.weights;
        const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
        const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
        const XYZ specular =
            (mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK);
        const XYZ scattered = w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                              (clearGlass ? XYZ::BLACK : w.refract);
        const float specularWeight = maxComponent(specular),
                    scatteredWeight = maxComponent(scattered);
        if (!(specularWeight + scatteredWeight > 0.f)) return;
        const float pSpecular = specularWeight / (specularWeight + scatteredWeight);
        Vector2 r[2];
        random.getSamples2D(SCATTER_DIMENSION, 2, r);
        const XYZ before = beta;
        Dir next;
        if (r[0].x < pSpecular) {
            XYZ weight;
            float probability;
            if (bsdf.sampleSpecular(ctx.bsdf, wo, r[0].y, next, weight, probability) == 0) return;
            beta = beta * weight * (1.f / pSpecular);
        } else {
            BsdfComponents f;
            float pdf;
            bsdf.sample(ctx.bsdf, wo, random, &r[1], 1, &next, &f, &pdf);
            if (!(pdf > 0.f) || !std::isfinite(pdf)) return;
            const Dir& ng = ctx.hit.geometricNormal;
            const float cosWoG = std::fabs(dot(wo, ng));
            if (!(cosWoG > 1e-6f)) return;
            // f |cos_s(next)| / pdf, times the adjoint correction
            // |cos_s(wo)| |cos_g(next)| / (|cos_g(wo)| |cos_s(next)|).
            const float scale = std::fabs(dot(wo, ctx.N)) * std::fabs(dot(next, ng)) / cosWoG;
            beta = beta * f.sum() * (scale / (pdf * (1.f - pSpecular)));
        }
        if (!RussianRoulette::survives(depth, before, beta, random, SCATTER_DIMENSION)) return;
        origin = ctx.position();
        direction = next;
        offset = session.rayEpsilon();
    }
}
