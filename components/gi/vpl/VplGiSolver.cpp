#include "components/gi/vpl/VplGiSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/SessionView.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "components/samplers/JenkinsMix.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/multithreading/WorkerPool.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "utils/GlobalRandom.h"
#include "utils/adt/ScratchArray.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

namespace {

constexpr const char* HERE = "components/gi/vpl/VplGiSolver";
// Throw sites of the refused save and load requests.
constexpr int SAVE_SITE = 139;
constexpr int LOAD_SITE = 143;

// The `renderer` value of the VPL renderer, which brings its own sets.
constexpr int VPL_RENDERER = 5;
// Connections whose BSDF at the shading point is evaluated in one call.
constexpr int CONNECTION_BATCH = 32;

float maxComponent(const XYZ& c) { return std::max({c.x, c.y, c.z}); }

// The diffuse and glossy part of a prepared BSDF block: what VPLs light.
XYZ scatteredPart(const Rarazo::BsdfBlock& b) {
    const BsdfComponents& w = b.weights;
    const bool mirror = b.reflectRoughness < 1e-6f;
    const bool clearGlass = b.refractRoughness < 1e-6f;
    return w.diffuse + w.translucency + (mirror ? XYZ::BLACK : w.reflect) +
           (clearGlass ? XYZ::BLACK : w.refract);
}

// The sampler dimension of the VPL choice at `depth`: beside the light samples' dimension.
int choiceDimension(int depth) { return Integrator::lightDimension(depth) + 1; }

}  // namespace

VplGiSolver::Config VplGiSolver::Config::fromSettings(const Abstract::Settings& s) {
    Config c;
    c.emittedCount = std::max(1, s.getInt(PropertyId::GI_VPL_EMITTED_COUNT));
    c.usedCount = std::max(1, s.getInt(PropertyId::GI_VPL_USED_COUNT));
    c.progressiveBatch = std::max(1, s.getInt(PropertyId::GI_VPL_PROGRESSIVE_BATCH));
    c.clamping = std::max(0.f, s.getFloat(PropertyId::GI_VPL_CLAMPING));
    c.progressive = s.getInt(PropertyId::RENDERER) == VPL_RENDERER;
    return c;
}

VplGiSolver::VplGiSolver(const SessionView& session, std::uint32_t seed)
    : session(session),
      otherSecondary(session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER) != 4),
      cfg(Config::fromSettings(*session.settings)),
      seed(seed),
      geometryBound(cfg.clamping > 0.f && session.sceneDiagonal > 0.f
                        ? cfg.clamping / (session.sceneDiagonal * session.sceneDiagonal)
                        : std::numeric_limits<float>::infinity()) {}

VplGiSolver::~VplGiSolver() = default;

// ---- Shading -------------------------------------------------------------------------------

void VplGiSolver::computeGi(ShadeContext& ctx, ShadeResult& result) const {
    result.clear();
    LightingEngine::DirectResult direct;
    session.lighting->estimateDirect(ctx, Integrator::lightDimension(ctx.depth), 0, 0.f, direct);
    Integrator::addDirect(direct, result);
    gather(ctx, result);
    // Mirrors and clear glass see what lies along their directions, shaded by the secondary
    // solver.
    const int flags = ctx.flags;
    ctx.flags |= ShadeContext::IN_PATH_CONTINUATION;
    session.integrator->continueSpecularPath(ctx, result);
    ctx.flags = flags;
}

void VplGiSolver::seenFrom(const Vpl& y, const Dir& d, const ShadeContext& from,
                           ShadeContext& view) {
    // Outside any medium of its light path: what that path knew of media is not kept.
    view = ShadeContext();
    view.primitive = y.primitive;
    view.material = y.material;
    view.group = y.group;
    view.instance = y.instance;
    view.hit = y.hit;
    view.d = d;
    view.time = y.time;
    view.depth = from.depth + 1;
    view.sampler = from.sampler;
    view.threadIndex = from.threadIndex;
    view.session = from.session;
    view.N = Integrator::facingNormal(view);
}

void VplGiSolver::gather(ShadeContext& ctx, ShadeResult& result) const {
    const int count = int(vpls.size());
    if (count == 0 || !(totalWeight > 0.0) || paths <= 0) return;
    if (!(maxComponent(scatteredPart(ctx.bsdf)) > 0.f)) return;
    const bool everyVpl = count <= cfg.usedCount;
    const int used = everyVpl ? count : cfg.usedCount;
    const double perPath = 1.0 / double(paths);
    // Systematic sampling: the points (k + u) / K of the cumulative distribution.
    float u = 0.f;
    if (!everyVpl) ctx.sampler->getSamples1D(choiceDimension(ctx.depth), 1, &u);
    const double step = totalWeight / double(used);

    const Abstract::Bsdf& bsdf = *ctx.material->getBsdf();
    const Dir wo = ctx.wo();
    const Pos& p = ctx.position();
    const float eps = session.rayEpsilon();
    Rarazo::ScratchArray<Dir, CONNECTION_BATCH> dirs;
    Rarazo::ScratchArray<BsdfComponents, CONNECTION_BATCH> values;
    float pdfs[CONNECTION_BATCH], distances[CONNECTION_BATCH], factors[CONNECTION_BATCH];
    const Vpl* chosen[CONNECTION_BATCH];
    ShadeContext view;
    std::size_t searchFrom = 0;
    for (int start = 0; start < used; start += CONNECTION_BATCH) {
        const int n = std::min(CONNECTION_BATCH, used - start);
        for (int j = 0; j < n; ++j) {
            const int k = start + j;
            std::size_t i;
            float factor;
            if (everyVpl) {
                i = std::size_t(k);
                factor = float(perPath);
            } else {
                const double target = (double(k) + double(u)) * step;
                const auto at = std::upper_bound(cumulative.begin() + std::ptrdiff_t(searchFrom),
                                                 cumulative.end(), target);
                i = std::min(std::size_t(at - cumulative.begin()), vpls.size() - 1);
                searchFrom = i;
                // 1 / (K p_i) with p_i = w_i / W.
                factor = float(step / double(vpls[i].weight()) * perPath);
            }
            const Vpl& y = vpls[i];
            chosen[j] = &y;
            const Dir toVpl = y.position() - p;
            const float distance2 = lengthSqr(toVpl);
            if (!(distance2 > 0.f) || !std::isfinite(factor)) {
                factors[j] = 0.f;
                dirs[j] = ctx.N;
                distances[j] = 0.f;
                continue;
            }
            distances[j] = std::sqrt(distance2);
            dirs[j] = toVpl / distances[j];
            factors[j] = factor;
        }
        bsdf.eval(ctx.bsdf, wo, dirs, n, values, pdfs);
        for (int j = 0; j < n; ++j) {
            if (!(factors[j] > 0.f)) continue;
            const BsdfComponents& fx = values[j];
            if (!(maxComponent(fx.sum()) > 0.f)) continue;
            const Vpl& y = *chosen[j];
            const Dir& dir = dirs[j];
            const float distance = distances[j];
            // The VPL as this connection reaches it, its BSDF evaluated for light arriving along
            // its light path and leaving towards this point.
            seenFrom(y, dir, ctx, view);
            const Abstract::Bsdf& lightBsdf = *view.material->getBsdf();
            lightBsdf.prepare(view);
            const Dir towardsPoint = -dir;
            const Dir toPrevious = -y.d;
            BsdfComponents fy;
            float pdf;
            lightBsdf.eval(view.bsdf, towardsPoint, &toPrevious, 1, &fy, &pdf);
            const XYZ lightF = fy.sum();
            if (!(maxComponent(lightF) > 0.f)) continue;
            const Dir& ng = y.hit.geometricNormal;
            const float cosPreviousG = std::fabs(dot(toPrevious, ng));
            if (!(cosPreviousG > 1e-6f)) continue;
            // G with the shading cosine at the point and the geometric one at the VPL, whose
            // shading normal enters through the adjoint correction |cos_s| / |cos_g| of the
            // direction its light arrived from (Veach 1997, section 5.3).
            const float geometry = std::min(
                std::fabs(dot(dir, ctx.N)) * std::fabs(dot(dir, ng)) / (distance * distance),
                geometryBound);
            const float adjoint = std::fabs(dot(toPrevious, view.N)) / cosPreviousG;
            const XYZ carried = lightF * y.power * (geometry * adjoint * factors[j]);
            if (!(maxComponent(carried) > 0.f)) continue;
            globalCounters.add(ctx.threadIndex, STAT_SHADOW_RAYS, 1);
            const XYZ passed =
                session.transmittance(ctx.time, spawnRay(p, dir, eps, distance - eps));
            if (!(maxComponent(passed) > 0.f)) continue;
            const XYZ arriving = carried * passed;
            for (int c = 0; c < 4; ++c) result.gi[c] += fx[c] * arriving;
        }
    }
}

// ---- Sets ----------------------------------------------------------------------------------

std::uint32_t VplGiSolver::seedFor(std::uint32_t set) const {
    if (seed == 0) return globalRandomNext();
    return jenkinsMix(seed, set, 0x76706c73u);
}

bool VplGiSolver::stopRequested() const {
    return session.aborted() || (WorkerPool::instance && WorkerPool::instance->halted());
}

void VplGiSolver::particlesTraced(int thread, std::int64_t n) {
    threadPaths[std::size_t(thread)] += n;
}

void VplGiSolver::precomputeGi() {
    if (cfg.progressive) return;
    traceSet(cfg.emittedCount, 0, 0);
}

void VplGiSolver::traceSet(std::int64_t pathCount, std::uint32_t set, std::int64_t timeLimitMs) {
    WorkerPool* pool = WorkerPool::instance.get();
    if (!pool) {
        throw Exception::IllegalSettings(
            "the VPL solver traces its light paths on the library's render threads (call "
            "RivavoDizo::initLib)");
    }
    vpls.clear();
    cumulative.clear();
    totalWeight = 0.0;
    paths = 0;
    threadVpls.assign(std::size_t(pool->size()), {});
    threadPaths.assign(std::size_t(pool->size()), 0);
    if (pathCount > 0 && session.lighting->powerDistribution().size() > 0) {
        Job job(session, *this, 0, pathCount, seedFor(set));
        job.runOn(*pool, timeLimitMs);
    }
    for (const std::int64_t n : threadPaths) paths += n;
    collect();
}

void VplGiSolver::setVpls(std::vector<Vpl> list, std::int64_t pathCount) {
    vpls = std::move(list);
    paths = pathCount;
    buildDistribution();
}

void VplGiSolver::collect() {
    std::size_t total = 0;
    for (const std::vector<Vpl>& list : threadVpls) total += list.size();
    vpls.reserve(total);
    for (std::vector<Vpl>& list : threadVpls) {
        vpls.insert(vpls.end(), list.begin(), list.end());
        list = {};
    }
    // Whichever thread traced a path, its VPLs take the same place: a seed gives the same set,
    // and the same choices, on any number of threads.
    std::stable_sort(vpls.begin(), vpls.end(),
                     [](const Vpl& a, const Vpl& b) { return a.path < b.path; });
    buildDistribution();
}

void VplGiSolver::buildDistribution() {
    cumulative.resize(vpls.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < vpls.size(); ++i) {
        sum += double(std::max(0.f, vpls[i].weight()));
        cumulative[i] = sum;
    }
    totalWeight = sum;
}

std::size_t VplGiSolver::getMemoryUsage() const {
    return sizeof(*this) + vpls.capacity() * sizeof(Vpl) + cumulative.capacity() * sizeof(double);
}

// ---- File ----------------------------------------------------------------------------------

void VplGiSolver::save(FileWriter&) const { Exception::todoAt(HERE, SAVE_SITE); }

void VplGiSolver::load(FileReader&) { Exception::todoAt(HERE, LOAD_SITE); }
