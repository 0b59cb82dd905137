#include "components/particles/PpmRenderer.h"

#include <chrono>
#include <memory>
#include <string>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"

PpmRenderer::PpmRenderer(SessionView* session, WorkerPool* pool) : ImageRenderer(session, pool) {}

PpmRenderer::~PpmRenderer() = default;

void PpmRenderer::render(const Bucket& region) {
    WorkerPool& workerPool = workers();
    const Abstract::Settings& settings = *session->settings;
    startPixelPasses(visits, region);
    budget.start(settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));

    auto solver = std::make_unique<PhotonMapGiSolver>(*session, true);
    solver->setProgressive(settings.getFloat(PropertyId::PPM_INITIAL_RADIUS),
                           settings.getFloat(PropertyId::PPM_ALPHA),
                           settings.getInt(PropertyId::PPM_PHOTONS_PER_ITER));
    photonSolver = solver.get();
    session->lighting->setGiSolvers(std::move(solver), nullptr);
    if (visits.order.empty() || !(session->sceneDiagonal >= 1e-6f)) return;

    FrameBuffer* fb = session->frameBuffer;
    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    auto lastRefresh = budget.started();
    for (std::int64_t iteration = 1; maxPasses <= 0 || iteration <= maxPasses; ++iteration) {
        if (stopRequested() || budget.left() < 0) break;
        const std::string n = std::to_string(iteration);
        session->logger->log("Computing photon map (iteration " + n + ")", LOG_PROGRESS);
        photonSolver->prepare(workerPool, budget.left());
        if (stopRequested() || budget.left() < 0) break;
        session->logger->log("Path tracing (iteration " + n + ")", LOG_PROGRESS);
        if (!cameraPass(workerPool)) break;
        passes.store(std::uint64_t(iteration), std::memory_order_relaxed);
        globalCounters.assign(STAT_PASSES, std::uint64_t(iteration));
        const auto now = WorkerPool::Clock::now();
        if (now - lastRefresh >= REFRESH_INTERVAL) {
            lastRefresh = now;
            if (fb) fb->tryCacheAll();
            if (maxPasses > 0) session->logger->progress(float(iteration) / float(maxPasses));
        }
    }
    if (fb) fb->cacheAll();
}

bool PpmRenderer::cameraPass(WorkerPool& workerPool) {
    const std::int64_t left = budget.left();
    if (left < 0) return false;
    cameraSamples.store(0, std::memory_order_relaxed);
    const WorkerPool::Job job = poolJob(std::int64_t(visits.order.size()), CAMERA_BATCH, left);
    workerPool.run(job);
    return cameraSamples.load(std::memory_order_relaxed) == job.total;
}

void PpmRenderer::run(int thread) {
    const IntegratorSampleBody body;
    for (;;) {
        if (stopRequested() || pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        std::int64_t i = range.begin;
        for (; i < range.end && !stopRequested() && !pool->timeUp(); ++i) {
            sampleEntry(visits, body, thread, std::size_t(i));
        }
        cameraSamples.fetch_add(i - range.begin, std::memory_order_relaxed);
    }
}
