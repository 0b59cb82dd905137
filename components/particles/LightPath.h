#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "components/SessionView.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "components/particles/RussianRoulette.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

/// The walk of a light path, shared by every particle that leaves the lights (the light
/// tracer's importance-carrying paths, photons, and the paths that leave VPLs): a light chosen
/// by power emits the particle with its own sampling, and at every surface the particle either
/// follows a perfectly specular direction or samples the BSDF's scattering part, chosen by
/// the parts' largest channels, with the adjoint correction for shading normals (Veach 1997,
/// sec. 5.3) and Russian roulette (RussianRoulette). What a handler does at the surfaces is a
/// visitor's business.
namespace LightPath {

/// Sampler dimensions of a light path's decisions. The generators are plain pseudo-random, so
/// they only name the decisions.
constexpr int TIME_DIMENSION = 0;
constexpr int LIGHT_DIMENSION = 1;
constexpr int EMISSION_DIMENSION = 3;
constexpr int SCATTER_DIMENSION = 5;

/// Where a light path starts.
struct Start {
    const Abstract::Light* light = nullptr;
    EmittedPhoton photon;
    float time = 0.f;
    /// The density of the emission point: the light's choice times its area density (1 for a
    /// point light, a delta in position).
    float positionPdf = 0.f;
    /// A point light: no surface to tilt its emission or to offset the first ray from.
    bool point = false;
    /// The particle's throughput as it leaves the light.
    XYZ beta;
};

inline float largestChannel(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

/// Draws the shutter time, the light (by power) and its emission. False when there is no
/// light to leave or the emission has no density.
template <class Sampler>
bool start(const SessionView& session, Sampler& random, Start& out) {
    const auto& lights = session.lighting->powerDistribution();
    if (lights.size() == 0) return false;
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    out.time = session.shutterTime(u);
    random.getSamples1D(LIGHT_DIMENSION, 1, &u);
    int k = 0;
    while (k + 1 < lights.size() && !(u < lights[k].cumulative)) ++k;
    const float choice = lights[k].weight;
    if (!(choice > 0.f)) return false;
    out.light = lights[k].light;
    Vector2 e[2];
    random.getSamples2D(EMISSION_DIMENSION, 2, e);
    out.light->emitPhoton(out.time, e[0], e[1], out.photon);
    if (!(out.photon.directionPdf > 0.f)) return false;
    const EmittedPhoton& photon = out.photon;
    out.point = !(photon.areaPdf > 0.f);
    out.positionPdf = choice * (out.point ? 1.f : photon.areaPdf);
    const float cosine = out.point ? 1.f : std::fabs(dot(photon.normal, photon.direction));
    out.beta = photon.power * (cosine / (out.positionPdf * photon.directionPdf));
    return true;
}

/// Follows the particle of `from` for up to `maxDepth` surfaces, keeping its vertices in
/// `path[1..]`, each its successor's parent (a BSDF reads from them which medium the path is
/// in). At every surface it reaches, `visitor.arrived(ctx, beta)` sees the vertex before its
/// BSDF is prepared, and `visitor.scatters(ctx, beta, specularWeight, scatteredWeight)` after
/// the BSDF is prepared for light arriving along the path (reciprocal but for refraction's
/// radiance scaling, which a particle's flux or importance does not carry); the weights are
/// the largest channels of the perfectly specular and of the scattering parts.
template <class Sampler, class Visitor>
void walk(const SessionView& session, Sampler& random, std::vector<Rarazo::ShadeContext>& path,
          int maxDepth, int thread, const Start& from, Visitor& visitor) {
    using Rarazo::ShadeContext;
    XYZ beta = from.beta;
    Pos origin = from.photon.origin;
    Dir direction = from.photon.direction;
    float offset = from.point ? 0.f : session.rayEpsilon();
    for (int depth = 1; depth <= maxDepth; ++depth) {
        if (!(largestChannel(beta) > 0.f)) return;
        ShadeContext& ctx = path[std::size_t(depth)];
        ctx = ShadeContext();
        ctx.depth = depth;
        ctx.parent = depth > 1 ? &path[std::size_t(depth - 1)] : nullptr;
        ctx.sampler = &random;
        ctx.time = from.time;
        ctx.threadIndex = thread;
        ctx.session = &session;
        if (!session.integrator->trace(spawnRay(origin, direction, offset), ctx)) return;
        const Abstract::Material* material = ctx.material;
        if (!material || material->hasCustomShade || !material->getBsdf()) return;
        beta = beta * Integrator::attenuation(ctx);
        visitor.arrived(ctx, beta);

        const Abstract::Bsdf& bsdf = *material->getBsdf();
        bsdf.prepare(ctx);
        ctx.bsdf.noEtaSquared = true;
        const Dir wo = ctx.wo();
        const BsdfComponents& w = ctx.bsdf.weights;
        const bool mirror = ctx.bsdf.reflectRoughness < 1e-6f;
        const bool clearGlass = ctx.bsdf.refractRoughness < 1e-6f;
        const float specularWeight = largestChannel((mirror ? w.reflect : XYZ::BLACK) +
                                                    (clearGlass ? w.refract : XYZ::BLACK));
        const float scatteredWeight =
            largestChannel(w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                           (clearGlass ? XYZ::BLACK : w.refract));
        if (!(specularWeight + scatteredWeight > 0.f)) return;
        visitor.scatters(ctx, beta, specularWeight, scatteredWeight);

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

}  // namespace LightPath
