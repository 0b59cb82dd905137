#include "components/particles/VcmRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "components/particles/RussianRoulette.h"
#include "components/samplers/JenkinsMix.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "structs/colors/ColorTransform.h"
#include "utils/GlobalRandom.h"
#include "utils/MathConstants.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

// Sampler dimensions; the generators are plain pseudo-random, so they only name the decisions.
constexpr int TIME_DIMENSION = 0;
constexpr int LIGHT_DIMENSION = 1;
constexpr int LENS_DIMENSION = 2;
constexpr int EMISSION_DIMENSION = 3;
constexpr int SCATTER_DIMENSION = 5;
constexpr int PIXEL_DIMENSION = 6;
constexpr int LIGHT_SAMPLE_DIMENSION = 7;

// Connections nearer to the lens than this fraction of the scene size are dropped.
constexpr float MIN_CAMERA_DISTANCE = 1e-6f;
// The display is refreshed at most this often, and the light vertices' memory released.
constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(2000);
constexpr auto RELEASE_PERIOD = std::chrono::milliseconds(120000);

float maxComponent(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

// The perfectly specular and the scattering parts of a prepared BSDF block, and the probability
// of sampling the former (by their largest channels, as the light tracer chooses).
struct Split {
    float pSpecular = 0.f;
    bool scatters = false;  ///< has components that connections and merges can evaluate
    bool any = false;
};

Split splitOf(const Rarazo::BsdfBlock& b) {
    const BsdfComponents& w = b.weights;
    const bool mirror = b.reflectRoughness < 1e-6f;
    const bool clearGlass = b.refractRoughness < 1e-6f;
    const XYZ specular = (mirror ? w.reflect : XYZ::BLACK) + (clearGlass ? w.refract : XYZ::BLACK);
    const XYZ scattered = w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
                          (clearGlass ? XYZ::BLACK : w.refract);
    const float s = std::max(maxComponent(specular), 0.f);
    const float d = std::max(maxComponent(scattered), 0.f);
    Split out;
    out.any = s + d > 0.f;
    out.scatters = d > 0.f;
    out.pSpecular = out.any ? s / (s + d) : 0.f;
    return out;
}

bool usable(const ShadeContext& ctx) {
    return ctx.material && !ctx.material->hasCustomShade && ctx.material->getBsdf();
}

}  // namespace

/// What the handlers share of one iteration. The weights follow the technical report: with
/// eta = pi r^2 N (N light paths, one connection per camera vertex), the merges count
/// 1 / (pi r^2 N), a merge weighs against a connection by eta and the reverse by 1 / eta.
struct VcmRenderer::Iteration {
    int mode = FULL;
    bool lightTracing = false;  ///< light vertices are connected to the camera
    bool connecting = false;    ///< light samples and connections between subpaths
    bool merging = false;
    bool doMis = true;
    bool doAa = true;  ///< camera paths start anywhere in their pixel, else at its centre
    int eyeDepth = 1;
    float radiusSquared = 0.f;
    float vmNormalization = 0.f;
    /// Light paths per iteration over the film's pixels. The camera's importance is normalised
    /// over the whole film, so a light path's splat and its camera density stand for one path
    /// per film pixel; a region traces one per region pixel, and both scale by this.
    float filmShare = 1.f;
    float misVm = 0.f;  ///< mis(eta), or 0 without merging
    float misVc = 0.f;  ///< mis(1 / eta), or 0 without connections
    std::uint32_t cameraSeed = 0;

    /// The power heuristic (exponent 2); without MIS every strategy that can make the path
    /// counts the same (exponent 0).
    float mis(float x) const {
        if (doMis) return x * x;
        return x > 0.f ? 1.f : 0.f;
    }
    bool photonMapping() const { return mode == PHOTON_MAPPING; }
    bool pathTracing() const { return mode == PATH_TRACING; }
};

namespace {

// The state of a subpath: its throughput and the recursive MIS quantities of "Implementing
// Vertex Connection and Merging" (partial sums, over the strategies that would have sampled more
// of the path from the other end, of their densities relative to this subpath's).
struct PathState {
    XYZ beta;
    float dVCM = 0.f, dVC = 0.f, dVM = 0.f;
    bool allSpecular = true;    ///< every bounce so far was perfectly specular
    bool lastSpecular = false;  ///< the last bounce was
    float lastPdf = 0.f;        ///< solid-angle density of the last BSDF-sampled direction
};

// Scatters the subpath at the prepared vertex `ctx` (split `split`): picks a specular or a
// scattering direction, updates the throughput (with the adjoint shading-normal correction on
// light subpaths) and the MIS quantities, and plays Russian roulette. False when the path ends.
bool scatter(ShadeContext& ctx, const Split& split, bool lightSide, int depth,
             const VcmRenderer::Iteration& it, Abstract::SampleSource& random, PathState& s,
             Dir& next) {
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Dir& ng = ctx.hit.geometricNormal;
    Vector2 r[2];
    random.getSamples2D(SCATTER_DIMENSION, 2, r);
    const XYZ before = s.beta;
    if (r[0].x < split.pSpecular) {
        XYZ weight;
        float probability;
        if (bsdf.sampleSpecular(ctx.bsdf, wo, r[0].y, next, weight, probability) == 0) return false;
        s.beta = s.beta * weight * (1.f / split.pSpecular);
        // A delta direction: the forward and reverse densities cancel (report, sec. 4.1).
        const float cosOut = std::fabs(dot(next, ng));
        s.dVCM = 0.f;
        s.dVC *= it.mis(cosOut);
        s.dVM *= it.mis(cosOut);
        s.lastSpecular = true;
    } else {
        BsdfComponents f;
        float pdf;
        bsdf.sample(ctx.bsdf, wo, random, &r[1], 1, &next, &f, &pdf);
        if (!(pdf > 0.f) || !std::isfinite(pdf)) return false;
        float scale;
        if (lightSide) {
            const float cosWoG = std::fabs(dot(wo, ng));
            if (!(cosWoG > 1e-6f)) return false;
            // f |cos_s(next)| / pdf times |cos_s(wo)| |cos_g(next)| / (|cos_g(wo)| |cos_s(next)|).
            scale = std::fabs(dot(wo, ctx.N)) * std::fabs(dot(next, ng)) / cosWoG;
        } else {
            scale = std::fabs(dot(next, ctx.N));
        }
        s.beta = s.beta * f.sum() * (scale / (pdf * (1.f - split.pSpecular)));
        BsdfComponents fr;
        float reversePdf;
        bsdf.eval(ctx.bsdf, next, &wo, 1, &fr, &reversePdf);
        const float cosOut = std::fabs(dot(next, ng));
        const float factor = it.mis(cosOut / pdf);
        s.dVC = factor * (s.dVC * it.mis(reversePdf) + s.dVCM + it.misVm);
        s.dVM = factor * (s.dVM * it.mis(reversePdf) + s.dVCM * it.misVc + 1.f);
        s.dVCM = it.mis(1.f / pdf);
        s.lastSpecular = false;
        s.allSpecular = false;
        s.lastPdf = pdf * (1.f - split.pSpecular);
    }
    if (!RussianRoulette::survives(depth, before, s.beta, random, SCATTER_DIMENSION)) return false;
    return maxComponent(s.beta) > 0.f;
}

// Converts the MIS quantities of a vertex just reached over a segment of squared length
// `distance2` arriving with geometric cosine `cosine` from solid angle to area measure.
void arrive(PathState& s, const VcmRenderer::Iteration& it, float distance2, float cosine) {
    s.dVCM *= it.mis(distance2);
    const float c = it.mis(cosine);
    s.dVCM /= c;
    s.dVC /= c;
    s.dVM /= c;
}

}  // namespace

// ---- Camera subpaths -------------------------------------------------------------------------

/// One thread's camera subpaths.
class VcmRenderer::CameraHandler {
public:
    CameraHandler(VcmRenderer& owner, int thread)
        : owner(owner),
          session(*owner.session),
          lighting(*owner.session->lighting),
          camera(*owner.session->camera),
          thread(thread) {}

    void trace(std::int64_t index);

private:
    /// Emission of the emitter hit at `ctx` (reached from `from`), weighed against the other
    /// strategies that find it.
    XYZ emitterHit(const ShadeContext& ctx, const Pos& from, int pathLength, const PathState& s);
    /// A light sample at the prepared vertex `ctx`.
    XYZ lightSample(ShadeContext& ctx, const PathState& s);
    /// Connections of `ctx` to the vertices of light path `path`.
    XYZ connect(ShadeContext& ctx, const PathState& s, std::int64_t path);
    /// Merges of `ctx` with the light vertices within the radius.
    XYZ merge(ShadeContext& ctx, const PathState& s);
    /// The light vertex `y` as a ray along `d` reaches it, ready for its BSDF to be prepared.
    ShadeContext& seenFrom(const LightVertex& y, const Dir& d);

    VcmRenderer& owner;
    const SessionView& session;
    const LightingEngine& lighting;
    const Abstract::Camera& camera;
    const int thread;
    float time = 0.f;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The vertices of the path so far: each is its successor's parent, through which the
    /// BSDFs learn the media the path is in.
    std::vector<ShadeContext> chain;
    ShadeContext view;  ///< the light vertex a connection reaches
};

ShadeContext& VcmRenderer::CameraHandler::seenFrom(const LightVertex& y, const Dir& d) {
    // Outside any medium of its light path: what that path knew of media is not kept.
    view = ShadeContext();
    view.primitive = y.primitive;
    view.material = y.material;
    view.group = y.group;
    view.instance = y.instance;
    view.hit = y.hit;
    view.d = d;
    view.time = y.time;
    view.sampler = &random;
    view.threadIndex = thread;
    view.session = &session;
    view.N = Integrator::facingNormal(view);
    return view;
}

XYZ VcmRenderer::CameraHandler::emitterHit(const ShadeContext& ctx, const Pos& from, int pathLength,
                                           const PathState& s) {
    const Abstract::Light* light = lighting.lightOf(ctx.primitive, ctx.instance);
    if (!light) return XYZ::BLACK;
    const XYZ emitted = lighting.emittedRadiance(ctx);
    if (!(maxComponent(emitted) > 0.f)) return XYZ::BLACK;
    const Iteration& it = *owner.current;
    if (pathLength == 1) return emitted;  // seen directly: no other strategy makes this path
    if (it.photonMapping()) return s.allSpecular ? emitted : XYZ::BLACK;
    if (s.lastSpecular) {
        // Only BSDF sampling finds an emitter behind a delta bounce; the quantities know it
        // (dVCM is 0) but for the emission strategies.
        if (it.pathTracing()) return emitted;
    }
    const auto found = owner.lightIndex.find(light);
    if (found == owner.lightIndex.end()) return emitted;
    const LightEntry& entry = owner.lights[std::size_t(found->second)];
    const Dir wo = ctx.wo();
    const float neePdf = entry.pick * light->getRadiance(time, from, ctx.d).pdf;
    if (it.pathTracing()) {
        const float b = it.mis(s.lastPdf), l = it.mis(neePdf);
        return b + l > 0.f ? emitted * (b / (b + l)) : emitted;
    }
    const float distance2 = lengthSqr(ctx.position() - from);
    const float cosLight = std::fabs(dot(ctx.hit.geometricNormal, ctx.d));
    const float directPdfA = s.lastSpecular ? 0.f : neePdf * cosLight / distance2;
    float areaPdf;
    light->getEmissionAt(time, ctx.hit, wo, areaPdf);
    const float emissionPdfW =
        entry.pick * areaPdf * light->emissionDirectionPdf(time, ctx.hit, wo);
    const float wCamera = it.mis(directPdfA) * s.dVCM + it.mis(emissionPdfW) * s.dVC;
    return emitted * (1.f / (1.f + wCamera));
}

XYZ VcmRenderer::CameraHandler::lightSample(ShadeContext& ctx, const PathState& s) {
    const std::vector<LightEntry>& lights = owner.lights;
    if (lights.empty()) return XYZ::BLACK;
    const Iteration& it = *owner.current;
    float u;
    random.getSamples1D(LIGHT_DIMENSION, 1, &u);
    std::size_t k = 0;
    while (k + 1 < lights.size() && !(u < lights[k].cumulative)) ++k;
    const LightEntry& entry = lights[k];
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Dir& ng = ctx.hit.geometricNormal;
    const Pos& p = ctx.position();
    Dir wi;
    XYZ value;
    float directPdfW, emissionPdfW, cosLight;
    bool delta = entry.delta != nullptr;
    if (delta) {
        XYZ visible;
        const BsdfComponents c = entry.delta->getIllumination(ctx, visible);
        value = c.sum() * visible * (1.f / entry.pick);
        const Dir toLight = entry.position - p;
        const float distance2 = lengthSqr(toLight);
        if (!(distance2 > 0.f)) return XYZ::BLACK;
        wi = toLight / std::sqrt(distance2);
        HitGeometry at;
        at.position = entry.position;
        at.shadingNormal = -wi;
        at.geometricNormal = -wi;
        directPdfW = entry.pick * distance2;
        emissionPdfW = entry.pick * entry.light->emissionDirectionPdf(time, at, -wi);
        cosLight = 1.f;
    } else {
        Vector2 v;
        random.getSamples2D(LIGHT_SAMPLE_DIMENSION, 1, &v);
        LightSample sample;
        Pos point;
        entry.light->sampleIllumination(time, p, &v, 1, &sample, &point);
        if (!(sample.pdf() > 0.f) || !(maxComponent(sample.radiance()) > 0.f)) return XYZ::BLACK;
        const Dir toLight = point - p;
        const float distance = length(toLight);
        if (!(distance > 0.f)) return XYZ::BLACK;
        wi = toLight / distance;
        // The shadow ray finds the light's surface itself: visibility and the normal there.
        ShadeContext seen;
        seen.depth = ctx.depth + 1;
        seen.sampler = &random;
        seen.time = time;
        seen.threadIndex = thread;
        seen.session = &session;
        globalCounters.add(thread, STAT_SHADOW_RAYS, 1);
        if (!session.integrator->trace(spawnRay(p, wi, session.rayEpsilon()), seen)) {
            return XYZ::BLACK;
        }
        if (lighting.lightOf(seen.primitive, seen.instance) != entry.light) return XYZ::BLACK;
        if (std::fabs(length(seen.position() - p) - distance) >
            1e-3f * distance + 16.f * session.rayEpsilon()) {
            return XYZ::BLACK;
        }
        cosLight = std::fabs(dot(seen.hit.geometricNormal, wi));
        float areaPdf;
        entry.light->getEmissionAt(time, seen.hit, -wi, areaPdf);
        emissionPdfW =
            entry.pick * areaPdf * entry.light->emissionDirectionPdf(time, seen.hit, -wi);
        directPdfW = entry.pick * sample.pdf();
        value = sample.radiance() * (1.f / directPdfW);
    }
    BsdfComponents f, fr;
    float pdf, reversePdf;
    bsdf.eval(ctx.bsdf, wo, &wi, 1, &f, &pdf);
    bsdf.eval(ctx.bsdf, wi, &wo, 1, &fr, &reversePdf);
    if (!delta) value = value * f.sum() * std::fabs(dot(wi, ctx.N));
    if (!(maxComponent(value) > 0.f)) return XYZ::BLACK;
    const float cosCamera = std::fabs(dot(wi, ng));
    float weight;
    if (it.pathTracing()) {
        if (delta) {
            weight = 1.f;
        } else {
            const float l = it.mis(directPdfW),
                        b = it.mis(pdf * (1.f - splitOf(ctx.bsdf).pSpecular));
            weight = l / (l + b);
        }
    } else {
        const float wLight = delta ? 0.f : it.mis(pdf / directPdfW);
        const float wCamera = it.mis(emissionPdfW * cosCamera / (directPdfW * cosLight)) *
                              (it.misVm + s.dVCM + s.dVC * it.mis(reversePdf));
        weight = 1.f / (wLight + 1.f + wCamera);
    }
    return s.beta * value * weight;
}

XYZ VcmRenderer::CameraHandler::connect(ShadeContext& ctx, const PathState& s, std::int64_t path) {
    const Iteration& it = *owner.current;
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Dir& ng = ctx.hit.geometricNormal;
    const Pos& p = ctx.position();
    XYZ sum;
    const std::size_t p0 = std::size_t(path);
    const LightVertex* first =
        owner.threadVertices[std::size_t(owner.pathThread[p0])].data() + owner.pathBegin[p0];
    for (const LightVertex* y = first; y != first + owner.pathCount[p0]; ++y) {
        const Dir toLight = y->position() - p;
        const float distance2 = lengthSqr(toLight);
        if (!(distance2 > 0.f)) continue;
        const float distance = std::sqrt(distance2);
        const Dir dir = toLight / distance;
        BsdfComponents fc, fcr;
        float cameraPdf, cameraReversePdf;
        bsdf.eval(ctx.bsdf, wo, &dir, 1, &fc, &cameraPdf);
        const XYZ cameraF = fc.sum();
        if (!(maxComponent(cameraF) > 0.f)) continue;
        bsdf.eval(ctx.bsdf, dir, &wo, 1, &fcr, &cameraReversePdf);
        // The light vertex as a ray from this camera vertex would see it.
        ShadeContext& view = seenFrom(*y, dir);
        const Abstract::Bsdf& lightBsdf = *view.material->getBsdf();
        lightBsdf.prepare(view);
        const Dir towardCamera = -dir;
        const Dir toPrevious = -y->d;
        BsdfComponents fl, flr;
        float lightReversePdf, lightPdf;
        lightBsdf.eval(view.bsdf, towardCamera, &toPrevious, 1, &fl, &lightReversePdf);
        const XYZ lightF = fl.sum();
        if (!(maxComponent(lightF) > 0.f)) continue;
        lightBsdf.eval(view.bsdf, toPrevious, &towardCamera, 1, &flr, &lightPdf);
        const Dir& lightNg = y->hit.geometricNormal;
        const float cosPreviousG = std::fabs(dot(toPrevious, lightNg));
        if (!(cosPreviousG > 1e-6f)) continue;
        const float cosLightG = std::fabs(dot(dir, lightNg));
        const float cosCameraG = std::fabs(dot(dir, ng));
        const float adjoint = std::fabs(dot(toPrevious, view.N)) / cosPreviousG;
        const float geometry = std::fabs(dot(dir, ctx.N)) * cosLightG / distance2;
        const float cameraPdfA = cameraPdf * cosLightG / distance2;
        const float lightPdfA = lightPdf * cosCameraG / distance2;
        const float wLight =
            it.mis(cameraPdfA) * (it.misVm + y->dVCM + y->dVC * it.mis(lightReversePdf));
        const float wCamera =
            it.mis(lightPdfA) * (it.misVm + s.dVCM + s.dVC * it.mis(cameraReversePdf));
        const float weight = 1.f / (wLight + 1.f + wCamera);
        const XYZ contribution = cameraF * lightF * y->throughput * (geometry * adjoint * weight);
        if (!(maxComponent(contribution) > 0.f)) continue;
        globalCounters.add(thread, STAT_SHADOW_RAYS, 1);
        const float eps = session.rayEpsilon();
        const XYZ passed = session.transmittance(time, spawnRay(p, dir, eps, distance - eps));
        sum += contribution * passed;
    }
    return s.beta * sum;
}

XYZ VcmRenderer::CameraHandler::merge(ShadeContext& ctx, const PathState& s) {
    const Iteration& it = *owner.current;
    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Dir& ng = ctx.hit.geometricNormal;
    XYZ sum;
    // The grid is built only over vertices: without any it is the last iteration's.
    if (owner.threadOffset.back() == 0) return sum;
    owner.grid.query(ctx.position(), [&](int k) {
        const LightVertex& y = owner.vertex(k);
        const Dir wi = -y.d;
        const float cosG = std::fabs(dot(wi, ng));
        if (!(cosG > 1e-6f)) return;
        BsdfComponents f, fr;
        float pdf, reversePdf;
        bsdf.eval(ctx.bsdf, wo, &wi, 1, &f, &pdf);
        const XYZ value = f.sum();
        if (!(maxComponent(value) > 0.f)) return;
        float weight = 1.f;
        if (!it.photonMapping()) {
            bsdf.eval(ctx.bsdf, wi, &wo, 1, &fr, &reversePdf);
            const float wLight = y.dVCM * it.misVc + y.dVM * it.mis(pdf);
            const float wCamera = s.dVCM * it.misVc + s.dVM * it.mis(reversePdf);
            weight = 1.f / (wLight + 1.f + wCamera);
        }
        // Photon flux is per unit of geometric area: the shading cosine over the geometric one
        // turns it into the irradiance the shading normal sees.
        sum += value * y.throughput * (std::fabs(dot(wi, ctx.N)) / cosG * weight);
    });
    return s.beta * sum * it.vmNormalization;
}

void VcmRenderer::CameraHandler::trace(std::int64_t index) {
    const Iteration& it = *owner.current;
    random.seed(jenkinsMix(it.cameraSeed, std::uint32_t(index), 0x5bd1e995u));
    const std::int64_t width = owner.region.end.x - owner.region.start.x;
    Vector2 offset(0.5f, 0.5f), lens;
    if (it.doAa) random.getSamples2D(PIXEL_DIMENSION, 1, &offset);
    offset = limitOffset(offset);
    random.getSamples2D(LENS_DIMENSION, 1, &lens);
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    time = session.shutterTime(u);
    const Vector2 pixel(float(owner.region.start.x + int(index % width)) + offset.x,
                        float(owner.region.start.y + int(index / width)) + offset.y);
    globalCounters.add(thread, STAT_SAMPLES, 1);
    XYZ weight;
    LimitedRay ray;
    camera.generateRays(&time, &pixel, &lens, 1, &weight, &ray);

    PathState s;
    s.beta = weight;
    if (it.lightTracing) {
        // M / (the density of the ray's direction for its pixel) = (M / N) / W for M light paths
        // and N film pixels: the importance is normalised over the whole film.
        Pos lensPoint;
        Vector2 seenAt;
        const float w = camera
                            .evalImportance(time, ray.origin + normalize(ray.direction), lens,
                                            lensPoint, seenAt)
                            .y;
        s.dVCM = w > 0.f ? it.mis(it.filmShare / w) : 0.f;
    }
    XYZ total;
    Pos from = ray.origin;
    LimitedRay next = ray;
    if (chain.size() < std::size_t(it.eyeDepth)) chain.resize(std::size_t(it.eyeDepth));
    for (int pathLength = 1; pathLength <= it.eyeDepth; ++pathLength) {
        ShadeContext& ctx = chain[std::size_t(pathLength - 1)];
        ctx = ShadeContext();
        ctx.parent = pathLength > 1 ? &chain[std::size_t(pathLength - 2)] : nullptr;
        ctx.depth = pathLength - 1;
        ctx.sampler = &random;
        ctx.time = time;
        ctx.threadIndex = thread;
        ctx.session = &session;
        const bool hit = session.integrator->trace(next, ctx);
        if (pathLength == 1) {
            if (!hit || (ctx.material && ctx.material->hasCustomShade)) {
                // The background, or a surface that shows itself without taking light.
                ShadeResult seen;
                session.integrator->shadeVertex(ctx, seen);
                owner.iterationSums.add(pixel, seen.total() * weight);
                owner.iterationSums.addAlpha(
                    pixel, session.alphaAlwaysSolid ? 1.f : 1.f - seen.transparency);
                return;
            }
            owner.iterationSums.addAlpha(pixel, 1.f);
            if (it.mode == LIGHT_TRACING) return;  // the light paths do the rest
        } else if (!hit) {
            // Lights around the scene are found by camera paths alone.
            total += s.beta * lighting.emittedRadiance(ctx);
            break;
        }
        if (!usable(ctx)) break;
        s.beta = s.beta * Integrator::attenuation(ctx);  // the medium the segment crossed
        const float distance2 = lengthSqr(ctx.position() - from);
        const float cosIn = std::fabs(dot(ctx.hit.geometricNormal, ctx.d));
        if (!(cosIn > 1e-6f)) break;
        arrive(s, it, distance2, cosIn);
        total += s.beta * emitterHit(ctx, from, pathLength, s);

        ctx.N = Integrator::facingNormal(ctx);
        const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
        bsdf.prepare(ctx);
        ctx.evaluated = true;
        const Split split = splitOf(ctx.bsdf);
        if (!split.any) break;
        if (split.scatters) {
            if (it.photonMapping()) {
                total += merge(ctx, s);
                break;
            }
            if (it.connecting || it.pathTracing()) total += lightSample(ctx, s);
            if (it.connecting && !owner.pathBegin.empty()) total += connect(ctx, s, index);
            if (it.merging) total += merge(ctx, s);
        }
        Dir direction;
        if (!scatter(ctx, split, false, pathLength, it, random, s, direction)) break;
        from = ctx.position();
        next = spawnRay(from, direction, session.rayEpsilon());
    }
    owner.iterationSums.add(pixel, total);
}

// ---- Light subpaths --------------------------------------------------------------------------

VcmRenderer::VcmHandler::VcmHandler(VcmRenderer& owner, const Job& job, int thread)
    : owner(owner), job(job), thread(thread) {}

void VcmRenderer::VcmHandler::trace(std::int64_t particle) {
    random.seed(job.particleSeed(particle));
    std::vector<LightVertex>& store = owner.threadVertices[std::size_t(thread)];
    const std::size_t path = std::size_t(particle);
    owner.pathThread[path] = thread;
    owner.pathBegin[path] = int(store.size());
    owner.pathCount[path] = 0;
    const auto finish = [&] { owner.pathCount[path] = int(store.size()) - owner.pathBegin[path]; };
    const Iteration& it = *owner.current;
    const SessionView& session = job.view();
    const Abstract::Camera& camera = *session.camera;
    globalCounters.add(thread, STAT_SAMPLES, 1);
    const std::vector<LightEntry>& lights = owner.lights;
    if (lights.empty()) return;
    float u;
    random.getSamples1D(TIME_DIMENSION, 1, &u);
    const float time = session.shutterTime(u);
    random.getSamples1D(LIGHT_DIMENSION, 1, &u);
    std::size_t k = 0;
    while (k + 1 < lights.size() && !(u < lights[k].cumulative)) ++k;
    const LightEntry& entry = lights[k];
    Vector2 e[2];
    random.getSamples2D(EMISSION_DIMENSION, 2, e);
    EmittedPhoton photon;
    entry.light->emitPhoton(time, e[0], e[1], photon);
    if (!(photon.directionPdf > 0.f)) return;
    const bool point = !(photon.areaPdf > 0.f);
    const float emissionPdfW = entry.pick * (point ? 1.f : photon.areaPdf) * photon.directionPdf;
    const float cosLight = point ? 1.f : std::fabs(dot(photon.normal, photon.direction));

    // Connects a light vertex (or, in light tracing alone, the emitting point) to the camera:
    // `value(dir, reversePdf)` gives what leaves x towards the lens along `dir` and the density
    // of sampling the arriving direction from there. `weighted`: the contribution carries the
    // MIS weight of the light-tracing strategy (as in the report), with the camera's density of
    // the vertex over the light-path count being W |cos| / r^2.
    const auto toCamera = [&](const Pos& x, const Dir& ng, bool weighted, const PathState& s,
                              auto&& value) {
        Vector2 lens;
        random.getSamples2D(LENS_DIMENSION, 1, &lens);
        Pos lensPoint;
        Vector2 pixel;
        const float w = camera.evalImportance(time, x, lens, lensPoint, pixel).y;
        if (!(w > 0.f) || !std::isfinite(pixel.x) || !std::isfinite(pixel.y)) return;
        const Dir d = lensPoint - x;
        const float r2 = lengthSqr(d);
        const float scale = MIN_CAMERA_DISTANCE * session.sceneDiagonal;
        if (!(r2 > scale * scale)) return;
        const float r = std::sqrt(r2);
        const Dir dir = d / r;
        float reversePdf = 0.f;
        const XYZ v = value(dir, reversePdf);
        if (!(maxComponent(v) > 0.f)) return;
        float weight = 1.f;
        if (weighted) {
            const float cosine = std::fabs(dot(dir, ng));
            const float wLight = it.mis(w * cosine / (r2 * it.filmShare)) *
                                 (it.misVm + s.dVCM + s.dVC * it.mis(reversePdf));
            weight = 1.f / (1.f + wLight);
        }
        globalCounters.add(thread, STAT_SHADOW_RAYS, 1);
        const XYZ passed =
            session.transmittance(time, spawnRay(x, dir, session.rayEpsilon(), r * (1.f - 1e-5f)));
        owner.iterationSums.add(pixel, v * passed * (w / (r2 * it.filmShare) * weight));
    };

    if (it.mode == LIGHT_TRACING && !point) {
        toCamera(photon.origin, photon.normal, false, PathState{}, [&](const Dir& dir, float&) {
            HitGeometry hit;
            hit.position = photon.origin;
            hit.shadingNormal = photon.normal;
            hit.geometricNormal = photon.normal;
            float areaPdf;
            const XYZ emitted = entry.light->getEmissionAt(time, hit, dir, areaPdf);
            return emitted * (std::fabs(dot(photon.normal, dir)) / (entry.pick * photon.areaPdf));
        });
    }

    PathState s;
    s.beta = photon.power * (cosLight / emissionPdfW);
    s.dVC = point ? 0.f : it.mis(cosLight / emissionPdfW);
    s.dVM = s.dVC * it.misVc;
    Pos origin = photon.origin;
    Dir direction = photon.direction;
    float offset = point ? 0.f : session.rayEpsilon();
    const int maxDepth = job.maxDepth();
    if (chain.size() < std::size_t(maxDepth)) chain.resize(std::size_t(maxDepth));
    for (int pathLength = 1; pathLength <= maxDepth; ++pathLength) {
        ShadeContext& ctx = chain[std::size_t(pathLength - 1)];
        ctx = ShadeContext();
        ctx.parent = pathLength > 1 ? &chain[std::size_t(pathLength - 2)] : nullptr;
        ctx.depth = pathLength;
        ctx.sampler = &random;
        ctx.time = time;
        ctx.threadIndex = thread;
        ctx.session = &session;
        if (!session.integrator->trace(spawnRay(origin, direction, offset), ctx)) break;
        if (!usable(ctx)) break;
        s.beta = s.beta * Integrator::attenuation(ctx);
        const float distance2 = lengthSqr(ctx.position() - origin);
        const float cosIn = std::fabs(dot(ctx.hit.geometricNormal, ctx.d));
        if (!(cosIn > 1e-6f) || !(distance2 > 0.f)) break;
        if (pathLength == 1) {
            // The density with which a light sample from this vertex would have drawn the
            // emitting point (area measure, times the squared distance the update below would
            // apply): the report's dVCM at the light, known only now that its receiver is.
            float directPdfA;
            if (point) {
                directPdfA = entry.pick * distance2;
            } else {
                const float pdfW = entry.light->getRadiance(time, ctx.position(), -direction).pdf;
                directPdfA = entry.pick * pdfW * cosLight;
            }
            s.dVCM = it.mis(directPdfA / emissionPdfW);
            arrive(s, it, 1.f, cosIn);
        } else {
            arrive(s, it, distance2, cosIn);
        }
        const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
        const ShadeContext arrived = ctx;
        bsdf.prepare(ctx);
        ctx.bsdf.noEtaSquared = true;
        const Split split = splitOf(ctx.bsdf);
        if (!split.any) break;
        if (split.scatters) {
            if (it.merging || it.connecting) {
                store.push_back(LightVertex{ctx.hit, ctx.d, s.beta, ctx.primitive, ctx.material,
                                            ctx.group, ctx.instance, time, s.dVCM, s.dVC, s.dVM});
            }
            if (it.lightTracing) {
                const Dir toLight = -ctx.d;
                const Dir& ng = ctx.hit.geometricNormal;
                const float cosLightG = std::fabs(dot(toLight, ng));
                if (cosLightG > 1e-6f) {
                    // Evaluated from the camera's side, as the path tracer would, with the
                    // adjoint correction for shading normals.
                    toCamera(ctx.position(), ng, it.mode != LIGHT_TRACING, s,
                             [&](const Dir& toCam, float& reversePdf) {
                                 ShadeContext view = arrived;
                                 view.parent = nullptr;
                                 view.d = -toCam;
                                 view.evaluated = false;
                                 view.N = Integrator::facingNormal(view);
                                 bsdf.prepare(view);
                                 BsdfComponents f;
                                 bsdf.eval(view.bsdf, toCam, &toLight, 1, &f, &reversePdf);
                                 const float adjoint = std::fabs(dot(toCam, ng)) *
                                                       std::fabs(dot(toLight, view.N)) / cosLightG;
                                 return s.beta * f.sum() * adjoint;
                             });
                }
            }
        }
        Dir next;
        if (!scatter(ctx, split, true, pathLength, it, random, s, next)) break;
        origin = ctx.position();
        direction = next;
        offset = session.rayEpsilon();
    }
    finish();
}

// ---- The renderer ----------------------------------------------------------------------------

VcmRenderer::VcmRenderer(SessionView* session, WorkerPool* pool)
    : ImageRenderer(session, pool), current(std::make_unique<Iteration>()) {}

VcmRenderer::~VcmRenderer() = default;

const VcmRenderer::LightVertex& VcmRenderer::vertex(int k) const {
    // The last list whose first number is k or less: few lists, one per thread.
    const auto list = std::upper_bound(threadOffset.begin(), threadOffset.end(), k) - 1;
    const std::size_t t = std::size_t(list - threadOffset.begin());
    return threadVertices[t][std::size_t(k - *list)];
}

void VcmRenderer::particlesTraced(int, std::int64_t n) {
    lightPathsTraced.fetch_add(n, std::memory_order_relaxed);
}

void VcmRenderer::publish() {
    FrameBuffer* fb = session->frameBuffer;
    if (fb && completed > 0) sums.publish(*fb, 1.0 / double(completed));
}

void VcmRenderer::render(const Bucket& newRegion) {
    WorkerPool& workerPool = workers();
    region = newRegion;
    FrameBuffer* fb = session->frameBuffer;
    if (fb) fb->clear(region);
    const Abstract::Settings& settings = *session->settings;
    sums.reset(region);
    iterationSums.reset(region);
    pixelCount = std::max<std::int64_t>(region.area(), 0);
    completed = 0;
    globalCounters.assign(STAT_PIXELS, std::uint64_t(pixelCount));
    startPasses();
    budget.start(settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    lastRefresh = lastRelease = budget.started();
    if (pixelCount == 0) return;

    Iteration& it = *current;
    it.mode = std::clamp(settings.getInt(PropertyId::VCM_MODE), 0, 5);
    it.lightTracing = it.mode == LIGHT_TRACING || it.mode == BIDIRECTIONAL || it.mode == FULL;
    it.connecting = it.mode == BIDIRECTIONAL || it.mode == CONNECT_AND_MERGE || it.mode == FULL;
    it.filmShare = float(double(pixelCount) / filmPixels(settings));
    it.merging = it.mode == PHOTON_MAPPING || it.mode == CONNECT_AND_MERGE || it.mode == FULL;
    it.doMis = settings.getBool(PropertyId::BIDIR_DO_MIS);
    it.doAa = settings.getBool(PropertyId::DO_AA);
    const int eye = settings.getInt(PropertyId::BIDIR_MAX_DEPTH_EYE);
    it.eyeDepth = eye >= 1 ? eye : session->maxDepth;
    const int lightDepth = settings.getInt(PropertyId::BIDIR_MAX_DEPTH_LIGHT);

    // The finite lights by power: surrounding lights emit no subpaths (see the class comment).
    lights.clear();
    lightIndex.clear();
    float total = 0.f;
    for (const LightingEngine::PowerEntry& e : session->lighting->powerDistribution()) {
        if (e.light->isInfinite() || !(e.weight > 0.f)) continue;
        LightEntry entry{e.light, dynamic_cast<const Abstract::DeltaLight*>(e.light), Pos(),
                         e.weight, 0.f};
        if (entry.delta) {
            EmittedPhoton photon;
            e.light->emitPhoton(0.5f, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), photon);
            entry.position = photon.origin;
        }
        lights.push_back(entry);
        total += e.weight;
    }
    float cumulative = 0.f;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        lights[i].pick /= total;
        cumulative += lights[i].pick;
        lights[i].cumulative = i + 1 == lights.size() ? 1.f : cumulative;
        lightIndex[lights[i].light] = int(i);
    }

    threadVertices.assign(std::size_t(workerPool.size()), {});
    cameras.clear();
    cameras.reserve(std::size_t(workerPool.size()));
    for (int t = 0; t < workerPool.size(); ++t) cameras.emplace_back(*this, t);

    const std::uint32_t seed = globalRandomNext();
    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    currentRadius = radiusFraction * session->sceneDiagonal;
    for (int index = 1; maxPasses <= 0 || index <= maxPasses; ++index) {
        if (stopRequested() || budget.left() < 0) break;
        if (index > 1) {
            // See the class comment: r_k^2 (k + ALPHA) / (k + 1) after iteration k.
            const float k = float(index - 1);
            currentRadius *= std::sqrt((k + ALPHA) / (k + 1.f));
        }
        it.radiusSquared = currentRadius * currentRadius;
        const float eta = PI * it.radiusSquared * float(pixelCount);
        it.vmNormalization = 1.f / eta;
        it.misVm = it.merging && it.connecting ? it.mis(eta) : 0.f;
        it.misVc = it.connecting && it.merging ? it.mis(1.f / eta) : 0.f;
        it.cameraSeed = jenkinsMix(seed, std::uint32_t(index), 0x9e3779b9u);
        if (!iterate(index, jenkinsMix(seed, std::uint32_t(index), 0u), lightDepth)) break;
        sums.accumulate(iterationSums);
        ++completed;
        passes.store(std::uint64_t(completed), std::memory_order_relaxed);
        globalCounters.assign(STAT_PASSES, std::uint64_t(completed));
        const auto now = WorkerPool::Clock::now();
        if (now - lastRefresh >= REFRESH_PERIOD) {
            lastRefresh = now;
            publish();
            if (fb) fb->cacheAll();
        }
        if (now - lastRelease >= RELEASE_PERIOD) {
            // An iteration with unusually long light paths leaves its lists as large as it made
            // them; give that memory back now and then rather than hold it for the whole render.
            lastRelease = now;
            for (std::vector<LightVertex>& list : threadVertices) list = {};
        }
    }
    publish();
    if (fb) fb->cacheAll();
}

bool VcmRenderer::iterate(int index, std::uint32_t seed, int lightDepth) {
    WorkerPool& workerPool = workers();
    const Iteration& it = *current;
    const std::string tag = "[Iteration " + std::to_string(index) + "] ";
    iterationSums.clear();
    pathBegin.clear();
    pathCount.clear();
    threadOffset.assign(1, 0);
    if (it.mode != PATH_TRACING) {
        session->logger->log(tag + "Tracing particles", LOG_PROGRESS);
        for (auto& v : threadVertices) v.clear();
        pathThread.assign(std::size_t(pixelCount), 0);
        pathBegin.assign(std::size_t(pixelCount), 0);
        pathCount.assign(std::size_t(pixelCount), 0);
        lightPathsTraced.store(0, std::memory_order_relaxed);
        const std::int64_t left = budget.left();
        if (left < 0) return false;
        Job job(*session, *this, lightDepth, pixelCount, seed);
        job.runOn(workerPool, left);
        if (lightPathsTraced.load(std::memory_order_relaxed) != pixelCount) return false;
        for (const std::vector<LightVertex>& list : threadVertices) {
            threadOffset.push_back(threadOffset.back() + int(list.size()));
        }
    }
    if (it.merging && threadOffset.back() > 0) {
        grid.build(threadOffset.back(), currentRadius,
                   [this](int k) -> const Pos& { return vertex(k).position(); });
    }
    session->logger->log(tag + "Connecting particles", LOG_PROGRESS);
    cameraPathsTraced.store(0, std::memory_order_relaxed);
    const std::int64_t left = budget.left();
    if (left < 0) return false;
    workerPool.run(poolJob(pixelCount, CAMERA_BATCH, left));
    return cameraPathsTraced.load(std::memory_order_relaxed) == pixelCount;
}

void VcmRenderer::run(int thread) {
    CameraHandler& handler = cameras[std::size_t(thread)];
    for (;;) {
        if (stopRequested() || pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        std::int64_t i = range.begin;
        for (; i < range.end && !stopRequested() && !pool->timeUp(); ++i) handler.trace(i);
        cameraPathsTraced.fetch_add(i - range.begin, std::memory_order_relaxed);
    }
}
