#include "components/gi/photonMap/PhotonHandler.h"

#include <algorithm>
#include <cmath>

#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "components/gi/photonMap/PhotonMap.h"
#include "components/particles/RussianRoulette.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

using Rarazo::ShadeContext;

namespace {

// Sampler dimensions of a photon path's decisions; the generator is plain pseudo-random, so
// they only name the decisions.
constexpr int TIME_DIMENSION = 0;
constexpr int LIGHT_DIMENSION = 1;
constexpr int EMISSION_DIMENSION = 3;
constexpr int SCATTER_DIMENSION = 5;

float maxComponent(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

}  // namespace

template <class Map>
PhotonHandler<Map>::PhotonHandler(Map& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
      lighting(*job.view().lighting),
      thread(thread),
      path(std::size_t(std::max(job.maxDepth(), 0)) + 1) {}

template <class Map>
void PhotonHandler<Map>::trace(std::int64_t particle) {
    random.seed(job.particleSeed(particle));
    owner.beginPath(thread, particle);
    const auto& lights = lighting.powerDistribution();
    if (lights.size() == 0) return;
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    const float time = session.shutterTime(u);

    // The light, by power, and the photon it emits.
    random.getSamples1D(LIGHT_DIMENSION, 1, &u);
    int k = 0;
    while (k + 1 < lights.size() && !(u < lights[k].cumulative)) ++k;
    const float choice = lights[k].weight;
    if (!(choice > 0.f)) return;
    Vector2 e[2];
    random.getSamples2D(EMISSION_DIMENSION, 2, e);
    EmittedPhoton photon;
    lights[k].light->emitPhoton(time, e[0], e[1], photon);
    if (!(photon.directionPdf > 0.f)) return;
    // A point light is a delta in position, with no surface to tilt its emission.
    const bool point = !(photon.areaPdf > 0.f);
    const float positionPdf = choice * (point ? 1.f : photon.areaPdf);
    const float cosine = point ? 1.f : std::fabs(dot(photon.normal, photon.direction));
    XYZ beta = photon.power * (cosine / (positionPdf * photon.directionPdf));
    const bool storeFirst = owner.storesDirect() && !point;

    Pos origin = photon.origin;
    Dir direction = photon.direction;
    float offset = point ? 0.f : session.rayEpsilon();
    const int maxDepth = job.maxDepth();
    for (int depth = 1; depth <= maxDepth; ++depth) {
        if (!(maxComponent(beta) > 0.f)) return;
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

        // The BSDF as light arriving along the path sees it: reciprocal but for refraction's
        // radiance scaling, which flux does not carry.
        const Abstract::Bsdf& bsdf = *material->getBsdf();
        bsdf.prepare(ctx);
        ctx.bsdf.noEtaSquared = true;
        const Dir wo = ctx.wo();
        const Dir& ng = ctx.hit.geometricNormal;
        const BsdfComponents& w = ctx.bsdf.weights;
        const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
        const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
        const float specularWeight =
            maxComponent((mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK));
        const float scatteredWeight =
            maxComponent(w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                         (clearGlass ? XYZ::BLACK : w.refract));
        if (!(specularWeight + scatteredWeight > 0.f)) return;
        const float cosWoG = std::fabs(dot(wo, ng));
        if (scatteredWeight > 0.f && (depth > 1 || storeFirst) && cosWoG > 1e-6f) {
            Photon stored;
            stored.direction = ctx.d;
            stored.power = beta * (std::fabs(dot(wo, ctx.N)) / cosWoG);
            stored.position = ctx.position();
            owner.store(thread, stored);
        }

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
            if (!(pdf > 0.f) || !std::isfinite(pdf) || !(cosWoG > 1e-6f)) return;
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

template class PhotonHandler<PhotonMap>;
