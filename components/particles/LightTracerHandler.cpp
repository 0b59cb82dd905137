#include "components/particles/LightTracerHandler.h"

#include <algorithm>
#include <cmath>

#include "components/AbstractCamera.h"
#include "components/gi/Integrator.h"
#include "components/particles/LightPath.h"
#include "components/particles/LightTracerRenderer.h"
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

// Sampler dimensions of the camera ray's decisions, beside the light path's (LightPath); the
// generator is plain pseudo-random, so they only name the decisions.
constexpr int PIXEL_DIMENSION = 6;
constexpr int LENS_DIMENSION = 2;

// Connections nearer to the lens than this fraction of the scene size are dropped: their
// importance grows without bound as 1 / r^2.
constexpr float MIN_CAMERA_DISTANCE = 1e-6f;

}  // namespace

LightTracerHandler::LightTracerHandler(LightTracerRenderer& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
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
    random.getSamples1D(LightPath::TIME_DIMENSION, 1, &u);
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
    LightPath::Start start;
    if (!LightPath::start(session, random, start)) return;
    time = start.time;
    const Abstract::Light& light = *start.light;
    if (!start.point && !light.isInfinite())
        connectEmitter(light, start.photon.origin, start.photon.normal, start.positionPdf);
    // Every surface the path reaches is connected to the camera before it scatters.
    struct Connecting {
        LightTracerHandler& handler;
        void arrived(const ShadeContext& ctx, const XYZ& beta) {
            handler.connectSurface(ctx, beta);
        }
        void scatters(const ShadeContext&, const XYZ&, float, float) {}
    } connecting{*this};
    LightPath::walk(session, random, path, job.maxDepth(), thread, start, connecting);
}
