#include "components/gi/photonMap/PhotonMapGiSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/SessionView.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/FileWriter.h"
#include "misc/multithreading/WorkerPool.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "utils/GlobalRandom.h"
#include "utils/MathConstants.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

static_assert(std::endian::native == std::endian::little,
              "the map file is the photon array as little-endian memory");

namespace {

constexpr const char* HERE = "components/gi/photonMap/PhotonMapGiSolver";
// Throw sites of the engine's error contract.
constexpr int LOAD_SITE = 70;
constexpr int FILTER_SITE = 101;

// The fixed radius holds about this many times lookupCount photons' worth of the scene's size.
constexpr float FIXED_RADIUS_FACTOR = 50.f;
// Photons whose BSDF values are evaluated in one call.
constexpr int EVAL_BATCH = 64;
// Lobes rougher than this are glossy, not perfectly specular.
constexpr float SPECULAR_ROUGHNESS = 1e-6f;

}  // namespace

PhotonMapGiSolver::Config PhotonMapGiSolver::Config::fromSettings(const Abstract::Settings& s) {
    Config c;
    c.emitted = s.getInt(PropertyId::GI_PHOTONS_EMITTED);
    c.lookupCount = std::clamp(s.getInt(PropertyId::GI_PHOTONS_LOOKUP_COUNT), 1, MAX_LOOKUP);
    c.storeDirect = s.getBool(PropertyId::GI_PHOTONS_STORE_DIRECT);
    c.depth = s.getInt(PropertyId::GI_PHOTONS_DEPTH);
    c.filter = s.getInt(PropertyId::GI_PHOTONS_FILTER);
    if (c.filter < CONSTANT || c.filter > GAUSSIAN) Exception::todoAt(HERE, FILTER_SITE);
    return c;
}

PhotonMapGiSolver::PhotonMapGiSolver(const SessionView& session, bool primary)
    : session(session),
      primary(primary),
      otherSecondary(primary && session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER) != 2),
      cfg(Config::fromSettings(*session.settings)),
      photons(session) {}

PhotonMapGiSolver::~PhotonMapGiSolver() = default;

void PhotonMapGiSolver::setProgressive(float initial, float a, std::int64_t perPass) {
    progressive = true;
    initialRadius = initial;
    alpha = a;
    photonsPerPass = perPass;
    passCount = 0;
    searchRadius = initial;
}

float PhotonMapGiSolver::shrink(float radius, int k, float alpha) {
    return radius * std::sqrt((float(k) + alpha) / (float(k) + 1.f));
}

float PhotonMapGiSolver::kernel(int filter, float x, float r) {
    const float u = x / r;
    switch (filter) {
        case CONSTANT: return INV_PI;
        case CONE: return (1.f - u) * (3.f * INV_PI);
        case EPANECHNIKOV: return (1.f - u * u) * (2.f * INV_PI);
        case BIWEIGHT: return (1.f - u * u) * (1.f - u * u) * (3.f * INV_PI);
        case GAUSSIAN: return std::exp(-0.5f * u * u) * (0.5f * INV_PI);
        default: Exception::todoAt(HERE, FILTER_SITE);
    }
}

// ---- Precomputation ------------------------------------------------------------------------

void PhotonMapGiSolver::precomputeGi() {
    WorkerPool* pool = WorkerPool::instance.get();
    if (!pool) {
        throw Exception::IllegalSettings(
            "the photon map needs the library's render threads (call RivavoDizo::initLib)");
    }
    prepare(*pool);
}

void PhotonMapGiSolver::prepare(WorkerPool& pool, std::int64_t timeLimitMs) {
    PhotonMap::Request request;
    request.depth = cfg.depth;
    if (progressive) {
        request.paths = photonsPerPass;
        // The progressive estimate adds no direct light of its own.
        request.storeDirect = true;
        request.countSetting = "ppm.photonsPerIter";
        searchRadius = passCount == 0 ? initialRadius : shrink(searchRadius, passCount, alpha);
        ++passCount;
    } else {
        request.paths = cfg.emitted;
        request.storeDirect = cfg.storeDirect;
        if (FrameBuffer* fb = session.frameBuffer) fb->clear(session.region);
        searchRadius =
            std::sqrt(float(cfg.lookupCount) * session.sceneSize() * FIXED_RADIUS_FACTOR /
                      float(std::max<std::int64_t>(cfg.emitted, 1)));
    }
    photons.trace(request, pool, globalRandomNext(), timeLimitMs);
    globalCounters.assign(STAT_PHOTONS, std::uint64_t(photons.size()));
}

// ---- Shading -------------------------------------------------------------------------------

void PhotonMapGiSolver::continueSpecular(ShadeContext& ctx, ShadeResult& result) const {
    BsdfComponents& w = ctx.bsdf.weights;
    const BsdfComponents all = w;
    w.diffuse = XYZ::BLACK;
    w.translucency = XYZ::BLACK;
    if (ctx.bsdf.reflectRoughness >= SPECULAR_ROUGHNESS) w.reflect = XYZ::BLACK;
    if (ctx.bsdf.refractRoughness >= SPECULAR_ROUGHNESS) w.refract = XYZ::BLACK;
    const int flags = ctx.flags;
    ctx.flags |= ShadeContext::IN_PATH_CONTINUATION;
    session.integrator->continuePath(ctx, result);
    ctx.flags = flags;
    w = all;
}

void PhotonMapGiSolver::computeGi(ShadeContext& ctx, ShadeResult& result) const {
    result.clear();
    continueSpecular(ctx, result);
    float r = searchRadius;
    if (progressive) {
        r *= session.camera->getProjectedSize(ctx.time, ctx.position(), ctx.N);
    } else if (!cfg.storeDirect) {
        // The map holds no light straight from the lights.
        LightingEngine::DirectResult direct;
        session.lighting->estimateDirect(ctx, Integrator::lightDimension(ctx.depth), 0, 0.f,
                                         direct);
        Integrator::addDirect(direct, result);
    }
    addPhotonEstimate(ctx, r, result);
}

float PhotonMapGiSolver::addPhotonEstimate(const ShadeContext& ctx, float radius,
                                           ShadeResult& result) const {
    const BsdfComponents& w = ctx.bsdf.weights;
    const bool glossyReflect = ctx.bsdf.reflectRoughness >= SPECULAR_ROUGHNESS;
    const bool glossyRefract = ctx.bsdf.refractRoughness >= SPECULAR_ROUGHNESS;
    const XYZ scattering = w.diffuse + w.translucency + (glossyReflect ? w.reflect : XYZ::BLACK) +
                           (glossyRefract ? w.refract : XYZ::BLACK);
    if (scattering.average() < 0.001f) return radius;
    if (photons.size() == 0 || photons.paths() <= 0 || !(radius > 0.f)) return radius;

    const Pos x = ctx.position();
    PhotonTree::Neighbour near[MAX_LOOKUP];
    int n = photons.findNearest(x, radius * radius, cfg.lookupCount, near);
    int skip = -1;
    if (n == cfg.lookupCount) {
        // The farthest found sets the radius and lies on its circle: it is left out.
        const float farthest = near[0].distanceSquared;
        if (farthest < radius * radius) {
            radius = std::sqrt(farthest);
            skip = near[0].index;
        }
    }
    if (!(radius > 0.f)) return radius;

    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Dir& n0 = ctx.hit.geometricNormal;
    const float r2 = radius * radius;
    BsdfComponents sums;
    Dir wi[EVAL_BATCH];
    float weight[EVAL_BATCH];
    const Photon* chosen[EVAL_BATCH];
    BsdfComponents f[EVAL_BATCH];
    float pdf[EVAL_BATCH];
    const auto flush = [&](int count) {
        if (count == 0) return;
        bsdf.eval(ctx.bsdf, wo, wi, count, f, pdf);
        for (int j = 0; j < count; ++j) {
            const XYZ carried = chosen[j]->power * weight[j];
            for (int c = 0; c < 4; ++c) sums[c] += carried * f[j][c];
        }
    };
    int batch = 0;
    for (int i = 0; i < n; ++i) {
        if (near[i].index == skip) continue;
        const Photon& p = photons[near[i].index];
        // Where the photon's line meets the tangent plane of x.
        const float along = dot(n0, p.direction);
        if (!(std::fabs(along) > 1e-6f)) continue;
        const float t = dot(n0, x - p.position) / along;
        const Dir offset = (p.position + p.direction * t) - x;
        const float d2 = dot(offset, offset);
        if (!(d2 < r2)) continue;
        chosen[batch] = &p;
        wi[batch] = -p.direction;
        weight[batch] = kernel(cfg.filter, std::sqrt(d2), radius);
        if (++batch == EVAL_BATCH) {
            flush(batch);
            batch = 0;
        }
    }
    flush(batch);
    const float scale = 1.f / (r2 * float(photons.paths()));
    for (int c = 0; c < 4; ++c) result.gi[c] += sums[c] * scale;
    return radius;
}

// ---- File ----------------------------------------------------------------------------------

void PhotonMapGiSolver::save(FileWriter& file) const {
    const Rarazo::Stack<Photon, int>& all = photons.photons();
    file.write(&searchRadius, sizeof searchRadius);
    const std::int32_t header[2] = {all.size(), all.capacity()};
    file.write(header, sizeof header);
    file.write(all.data(), std::size_t(all.size()) * sizeof(Photon));
    // Slots allocated but not used are written as zeros, so that a map saves to the same bytes
    // every time.
    static const Photon ZEROS[64] = {};
    for (int left = all.capacity() - all.size(); left > 0; left -= 64) {
        file.write(ZEROS, std::size_t(std::min(left, 64)) * sizeof(Photon));
    }
}

void PhotonMapGiSolver::load(FileReader&) { Exception::todoAt(HERE, LOAD_SITE); }

std::size_t PhotonMapGiSolver::getMemoryUsage() const {
    return sizeof(*this) + photons.memoryBytes();
}
