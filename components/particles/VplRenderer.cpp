#include "components/particles/VplRenderer.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"

VplRenderer::VplRenderer(SessionView* session, WorkerPool* pool) : ImageRenderer(session, pool) {}

VplGiSolver& VplRenderer::solver() const {
    Abstract::PrimaryGiSolver* primary = session->lighting->primarySolver();
    auto* vpl = dynamic_cast<VplGiSolver*>(primary);
    if (!vpl) {
        throw Exception::IllegalSettings(
            "renderer 5 (the VPL renderer) lights its camera samples with virtual point lights: "
            "it needs gi.primarySolver 4 (VPL), not " +
            std::to_string(session->settings->getInt(PropertyId::GI_PRIMARY_SOLVER)));
    }
    return *vpl;
}

void VplRenderer::render(const Bucket& region) {
    workers();
    VplGiSolver& vpls = solver();  // refuses before anything is cleared
    const Abstract::Settings& settings = *session->settings;
    startPixelPasses(visits, region);
    samplesPerIteration = std::max(1, settings.getInt(PropertyId::PPM_SAMPLES_PER_ITER));
    budget.start(settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    FrameBuffer* fb = session->frameBuffer;
    // Nothing to trace in a scene without extent, or in an empty region.
    if (visits.order.empty() || !(session->sceneDiagonal >= 1e-6f)) return;

    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    auto lastRefresh = budget.started();
    for (int index = 1; maxPasses <= 0 || index <= maxPasses; ++index) {
        if (stopRequested() || budget.left() < 0) break;
        vpls.traceSet(vpls.config().progressiveBatch, std::uint32_t(index), budget.left());
        if (stopRequested() || budget.left() < 0) break;
        if (!connect(index)) break;
        const std::uint64_t done = passes.fetch_add(1, std::memory_order_relaxed) + 1;
        globalCounters.assign(STAT_PASSES, done);
        const auto now = WorkerPool::Clock::now();
        if (now - lastRefresh >= REFRESH_INTERVAL) {
            lastRefresh = now;
            if (fb) fb->tryCacheAll();
        }
    }
    if (fb) fb->cacheAll();
}

bool VplRenderer::connect(int index) {
    session->logger->log("Connecting VPLs (iteration " + std::to_string(index) + ")", LOG_PROGRESS);
    const std::int64_t left = budget.left();
    if (left < 0) return false;
    const std::int64_t total = std::int64_t(visits.order.size()) * samplesPerIteration;
    samplesTaken.store(0, std::memory_order_relaxed);
    workers().run(poolJob(total, CHUNK, left));
    return samplesTaken.load(std::memory_order_relaxed) == total;
}

void VplRenderer::run(int thread) {
    const std::int64_t count = std::int64_t(visits.order.size());
    for (;;) {
        if (stopRequested() || pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        std::int64_t unit = range.begin;
        for (; unit < range.end && !stopRequested() && !pool->timeUp(); ++unit) {
            sampleEntry(visits, IntegratorSampleBody(), thread, std::size_t(unit % count));
        }
        samplesTaken.fetch_add(unit - range.begin, std::memory_order_relaxed);
        if (refreshDue(thread)) {
            if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
            const std::int64_t taken = samplesTaken.load(std::memory_order_relaxed);
            session->logger->progress(float(taken) / float(count * samplesPerIteration));
        }
    }
}
