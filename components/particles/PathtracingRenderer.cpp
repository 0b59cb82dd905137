#include "components/particles/PathtracingRenderer.h"

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "utils/GlobalRandom.h"

void PathtracingHandler::trace(std::int64_t particle) {
    owner.sample(thread, std::size_t(particle % std::int64_t(owner.pixelCount())));
}

void PathtracingRenderer::render(const Bucket& region) {
    WorkerPool& workerPool = workers();
    startPixelPasses(visits, region);
    // Nothing to trace in a scene without extent, or in an empty region.
    const std::int64_t count = std::int64_t(pixelCount());
    if (count == 0 || !(session->sceneDiagonal >= 1e-6f)) return;
    PathtracingHandler::Job job(*session, *this, 0, unitsForPasses(count), globalRandomNext());
    job.runOn(workerPool, session->settings->getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    if (FrameBuffer* fb = session->frameBuffer) fb->cacheAll();
}

void PathtracingRenderer::sample(int thread, std::size_t entry) {
    sampleEntry(visits, IntegratorSampleBody(), thread, entry);
}

void PathtracingRenderer::particlesTraced(int thread, std::int64_t n) {
    const std::int64_t count = std::int64_t(pixelCount());
    const std::int64_t total = countParticles(n, count);
    if (!refreshDue(thread)) return;
    if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    logPasses(completedPasses());
    session->logger->progress(float(total % count) / float(count));
}
