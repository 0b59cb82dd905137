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
    FrameBuffer* fb = session->frameBuffer;
    if (fb) fb->clear(region);
    doAa = session->settings->getBool(PropertyId::DO_AA);
    pixels = shuffledPixels(region);
    claims.reset(pixels.size());
    globalCounters.assign(STAT_PIXELS, pixels.size());
    startPasses();
    // Nothing to trace in a scene without extent, or in an empty region.
    if (pixels.empty() || !(session->sceneDiagonal >= 1e-6f)) return;
    PathtracingHandler::Job job(*session, *this, 0, unitsForPasses(std::int64_t(pixels.size())),
                                globalRandomNext());
    job.runOn(workerPool, session->settings->getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    if (fb) fb->cacheAll();
}

void PathtracingRenderer::sample(int thread, std::size_t entry) {
    const PixelClaims::Scope claim(claims, entry);
    samplePixel(IntegratorSampleBody(), thread, pixels[entry], doAa);
}

void PathtracingRenderer::particlesTraced(int thread, std::int64_t n) {
    const std::int64_t count = std::int64_t(pixels.size());
    const std::int64_t total = countParticles(n, count);
    if (!refreshDue(thread)) return;
    if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    logPasses(completedPasses());
    session->logger->progress(float(total % count) / float(count));
}
