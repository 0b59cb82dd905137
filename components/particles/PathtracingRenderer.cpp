#include "components/particles/PathtracingRenderer.h"

#include <limits>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/gi/Integrator.h"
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
    const Abstract::Settings& settings = *session->settings;
    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    const std::int64_t n = std::int64_t(pixels.size());
    const std::int64_t count =
        maxPasses <= 0 || maxPasses > std::numeric_limits<std::int64_t>::max() / n
            ? 0
            : maxPasses * n;
    PathtracingHandler::Job job(*session, *this, 0, count, globalRandomNext());
    job.runOn(workerPool, settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    if (fb) fb->cacheAll();
}

void PathtracingRenderer::sample(int thread, std::size_t entry) {
    const Pixel p = pixels[entry];
    const PixelClaims::Scope claim(claims, entry);
    Abstract::PixelSampler& stream = *session->pixelSampler->getPixelSampler(p.x, p.y);
    Vector2 offset(0.5f, 0.5f);
    if (doAa) stream.getSamples2D(PIXEL_DIMENSION, 1, &offset);
    offset = limitOffset(offset);
    session->integrator->renderSample(thread, stream,
                                      Vector2(float(p.x) + offset.x, float(p.y) + offset.y));
    stream.nextSample();
}

void PathtracingRenderer::particlesTraced(int thread, std::int64_t n) {
    const std::int64_t count = std::int64_t(pixels.size());
    const std::int64_t total = countParticles(n, count);
    if (!refreshDue(thread)) return;
    if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    logPasses(completedPasses());
    session->logger->progress(float(total % count) / float(count));
}
