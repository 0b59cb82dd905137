#include "components/directLighting/LightingEngine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/directLighting/AbstractDirectLightingSolver.h"
#include "components/gi/AbstractGiSolver.h"
#include "core/StatCounters.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/lights/AbstractEnviroLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/ShadingHost.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "utils/LightFactory.h"
#include "utils/Sampling.h"
#include "utils/adt/ScratchArray.h"

namespace {

constexpr int BATCH = 128;

}  // namespace

LightingEngine::LightingEngine() = default;

LightingEngine::~LightingEngine() { destroySolvers(); }

void LightingEngine::destroySolvers() {
    primary = nullptr;
    secondary = nullptr;
    ownedSecondary.reset();
    ownedPrimary.reset();
}

void LightingEngine::setGiSolvers(std::unique_ptr<Abstract::PrimaryGiSolver> newPrimary,
                                  std::unique_ptr<Abstract::SecondaryGiSolver> newSecondary) {
    destroySolvers();
    ownedPrimary = std::move(newPrimary);
    ownedSecondary = std::move(newSecondary);
    primary = ownedPrimary.get();
    secondary =
        ownedSecondary ? ownedSecondary.get() : dynamic_cast<Abstract::SecondaryGiSolver*>(primary);
}

void LightingEngine::buildLights(const Setup& s) {
    host = s.host;
    shadowRayEpsilon = host ? host->rayEpsilon() : 0.f;
    const Abstract::Settings& settings = *s.settings;
    Scene& scene = *s.scene;
    maxRayDepth = settings.getInt(PropertyId::RAYCASTER_MAX_DEPTH);
    const float wanted = float(settings.getInt(PropertyId::PATHTRACING_SAMPLES)) *
                         settings.getFloat(PropertyId::LIGHTS_AREA_SAMPLES_MULT);
    samplesPerPoint = std::clamp(int(wanted), 1, 12672);

    std::unique_ptr<Abstract::EnviroLight> environment = s.makeEnvironment();
    enviro = environment.get();
    owned.push_back(std::move(environment));
    escapeCount = 0;
    escape[escapeCount++] = enviro;
    std::unique_ptr<Abstract::EnviroLight> sunLight = s.makeSun ? s.makeSun() : nullptr;
    if (sunLight) {
        sun = sunLight.get();
        escape[escapeCount++] = sun;
        owned.push_back(std::move(sunLight));
    }

    // Emitters are numbered within their group as they are found; each instance placing one
    // gets its range of `emitters` once all are known.
    for (SceneInstance* instance : scene.instances) {
        instance->emitterBase = -1;
        if (!instance->group) continue;
        for (Abstract::Primitive* primitive : instance->group->primitives) {
            primitive->emitterSlot = -1;
        }
    }
    struct Found {
        SceneInstance* instance;
        std::int32_t slot;
        const Abstract::Light* light;
    };
    std::vector<Found> found;
    std::unordered_map<const SceneGeometryGroup*, std::int32_t> slotCounts;

    LightFactory factory(settings, s.camera);
    for (int i = 0; i < scene.instances.size(); ++i) {
        SceneInstance& instance = *scene.instances[i];
        if (!instance.group) continue;
        const SceneGeometryGroup& group = *instance.group;
        for (int p = 0; p < group.primitives.size(); ++p) {
            Abstract::Primitive* primitive = group.primitives[p];
            const Abstract::Material* material = instance.material(primitive->materialIndex);
            if (!material || material->emissionType() == Abstract::EmissionType::NONE) continue;
            // Each textured emitter bakes its map, so a mesh of many takes long: an abort
            // drops what was made, and the next precomputation starts over.
            if (s.aborted && s.aborted()) {
                dropLights();
                return;
            }
            owned.push_back(
                std::unique_ptr<Abstract::Light>(factory.createLight(*primitive, instance, scene)));
            if (primitive->emitterSlot < 0) primitive->emitterSlot = slotCounts[&group]++;
            found.push_back(Found{&instance, primitive->emitterSlot, owned.back().get()});
        }
    }
    for (const Found& f : found) {
        if (f.instance->emitterBase < 0) {
            f.instance->emitterBase = std::int32_t(emitters.size());
            emitters.resize(emitters.size() + std::size_t(slotCounts[f.instance->group]), nullptr);
        }
        // An instance listed twice keeps the lights of its first listing.
        const Abstract::Light*& entry = emitters[std::size_t(f.instance->emitterBase + f.slot)];
        if (!entry) entry = f.light;
    }

    for (const auto& light : owned) allLights.push(light.get());
    for (int i = 0; i < scene.lights.size(); ++i) allLights.push(scene.lights[i]);
    for (Abstract::Light* light : allLights) {
        if (auto* delta = dynamic_cast<Abstract::DeltaLight*>(light)) deltas.push(delta);
    }
    built = true;
}

void LightingEngine::dropLights() {
    owned.clear();
    emitters.clear();
    enviro = nullptr;
    sun = nullptr;
    escapeCount = 0;
}

void LightingEngine::precomputeLightDistribution(const Setup& s, unsigned flags) {
    lightFlags = flags;
    if (!built) buildLights(s);
    if (!built) return;  // aborted

    distribution.clear();
    powerSum = 0.f;
    for (Abstract::Light* light : allLights) powerSum += std::max(light->getPower(), 0.f);
    float running = 0.f;
    for (Abstract::Light* light : allLights) {
        const float w = powerSum > 0.f ? std::max(light->getPower(), 0.f) / powerSum : 0.f;
        running += w;
        distribution.push(PowerEntry{light, w, running});
    }

    // Point lights are added whole by the shading step; the solver samples the others but those
    // that BSDF sampling finds as well, which estimates without BSDF hits sample on their own.
    Rarazo::Stack<Abstract::Light*, int> sampled;
    bsdfFound.clear();
    for (Abstract::Light* light : allLights) {
        if (dynamic_cast<Abstract::DeltaLight*>(light)) continue;
        if (light->foundByBsdfSampling()) {
            light->selectionIndex = -1;
            bsdfFound.push(light);
        } else {
            sampled.push(light);
        }
    }
    solverLights = sampled.size();
    solver = s.makeDirectSolver();
    solver->init(sampled, s.sceneBounds);
}

const Abstract::Light* LightingEngine::lightOf(const Abstract::Primitive* primitive,
                                               const SceneInstance* instance) const {
    if (instance->emitterBase < 0 || primitive->emitterSlot < 0) return nullptr;
    const std::size_t index = std::size_t(instance->emitterBase + primitive->emitterSlot);
    return index < emitters.size() ? emitters[index] : nullptr;
}

XYZ LightingEngine::emittedRadiance(const Rarazo::ShadeContext& ctx) const {
    if (!ctx.hasHit()) {
        XYZ sum = XYZ::BLACK;
        for (int k = 0; k < escapeCount; ++k) {
            sum += escape[k]->getRadiance(ctx.time, ctx.origin, ctx.d).L;
        }
        return sum;
    }
    const Abstract::Light* light = lightOf(ctx.primitive, ctx.instance);
    if (!light) return XYZ::BLACK;
    // A textured emitter seen directly shows its full-resolution map, not the light's bake.
    if (ctx.material && ctx.material->emissionType() == Abstract::EmissionType::TEXTURED) {
        if (const auto* native = dynamic_cast<const NativeMtl*>(ctx.material)) {
            if (dot(ctx.hit.geometricNormal, ctx.d) > 0.f) return XYZ::BLACK;
            return native->data.emission.eval(ctx) * native->data.opacity.eval(ctx);
        }
    }
    float areaPdf;
    return light->getEmissionAt(ctx.time, ctx.hit, ctx.wo(), areaPdf);
}

float LightingEngine::lightPdf(Rarazo::ShadeContext& from, const Rarazo::ShadeContext& hit) const {
    const Abstract::Light* light = hit.hasHit() ? lightOf(hit.primitive, hit.instance) : enviro;
    if (!light) return 0.f;
    const float choice = choiceProbability(from, *light);
    if (choice <= 0.f) return 0.f;
    return choice * light->getRadiance(from.time, from.position(), hit.d).pdf;
}

float LightingEngine::choiceProbability(Rarazo::ShadeContext& from,
                                        const Abstract::Light& light) const {
    if (!solver) return 0.f;
    return solver->selectionProbability(light, from, from.position(), from.N, from.localLights);
}

void LightingEngine::estimateDirect(Rarazo::ShadeContext& ctx, int dimension, int lightSamples,
                                    float bsdfSamples, DirectResult& out) const {
    if (!solver || !ctx.material) return;
    // With BSDF hits weighed in, the lights they find as well are theirs alone.
    const bool sampleFound = !(bsdfSamples > 0.f) && bsdfFound.size() > 0;
    if (solverLights == 0 && !sampleFound) return;
    const Rarazo::BsdfBlock& block = ctx.bsdf;
    const BsdfComponents& w = block.weights;
    const XYZ s = w.diffuse + w.translucency + w.reflect * block.reflectRoughness +
                  w.refract * block.refractRoughness;
    const float a = s.average();
    if (a < 0.001f || powerSum <= 1e-6f) return;
    const int n =
        lightSamples > 0
            ? lightSamples
            : std::max(1, int(float(samplesPerPoint) * ctx.sampleMultiplier * (0.7f * a + 0.3f)));
    const Pos& p = ctx.position();
    int shadowRays = 0;
    Rarazo::ScratchArray<Vector2, BATCH> u;
    Rarazo::ScratchArray<LightSample, BATCH> samples;
    Rarazo::ScratchArray<Pos, BATCH> points;
    for (int start = 0; start < n; start += BATCH) {
        const int m = std::min(BATCH, n - start);
        ctx.sampler->getSamples2D(dimension, m, u);
        if (solverLights > 0) {
            solver->sample(ctx, p, ctx.N, ctx.localLights, m, u, samples, points);
            shadowRays += addLightSamples(ctx, n, bsdfSamples, m, samples, points, out);
        }
        // Each light left out of the solver's choice is an estimate of its own, of n samples.
        for (int i = 0; sampleFound && i < bsdfFound.size(); ++i) {
            bsdfFound[i]->sampleIllumination(ctx.time, p, u, m, samples, points);
            shadowRays += addLightSamples(ctx, n, 0.f, m, samples, points, out);
        }
    }
    globalCounters.add(ctx.threadIndex, STAT_RAYS, std::uint64_t(shadowRays));
    globalCounters.add(ctx.threadIndex, STAT_SHADOW_RAYS, std::uint64_t(shadowRays));
}

int LightingEngine::addLightSamples(Rarazo::ShadeContext& ctx, int n, float bsdfSamples, int m,
                                    const LightSample* samples, const Pos* points,
                                    DirectResult& out) const {
    const Rarazo::BsdfBlock& block = ctx.bsdf;
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Pos& p = ctx.position();
    const Dir wo = ctx.wo();
    const float invN = 1.f / float(n);
    Rarazo::ScratchArray<Dir, BATCH> wi;
    float dist[BATCH];
    Rarazo::ScratchArray<BsdfComponents, BATCH> values;
    float pdfs[BATCH];
    for (int j = 0; j < m; ++j) {
        const Dir toLight = points[j] - p;
        dist[j] = length(toLight);
        wi[j] = dist[j] > 0.f ? toLight / dist[j] : ctx.N;
    }
    bsdf.eval(block, wo, wi, m, values, pdfs);
    int shadowRays = 0;
    for (int j = 0; j < m; ++j) {
        const XYZ& radiance = samples[j].radiance();
        const float lightPdfJ = samples[j].pdf();
        const float cosine = std::fabs(dot(ctx.N, wi[j]));
        if (!(radiance.average() > 1e-6f) || !(pdfs[j] > 1e-6f) || !(cosine > 1e-6f) ||
            !(lightPdfJ > 0.f) || !std::isfinite(lightPdfJ)) {
            continue;
        }
        const XYZ visible =
            host->transmittance(ctx.time, spawnRay(p, wi[j], shadowRayEpsilon, dist[j] * 0.9999f));
        ++shadowRays;
        float weight = 1.f;
        if (bsdfSamples > 0.f) weight = powerHeuristic(float(n), lightPdfJ, bsdfSamples, pdfs[j]);
        const XYZ c = radiance * (cosine * invN * weight / lightPdfJ);
        const XYZ f = values[j].sum();
        out.total += f * c * visible;
        out.shadow += f * c * (XYZ::WHITE - visible);
        for (int k = 0; k < 4; ++k) out.components[k] += values[j][k] * c * visible;
    }
    return shadowRays;
}
