#include "components/particles/LightTracerRenderer.h"

#include <atomic>
#include <cmath>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "structs/colors/ColorTransform.h"
#include "utils/GlobalRandom.h"

LightTracerRenderer::LightTracerRenderer(SessionView* session, WorkerPool* pool)
    : ImageRenderer(session, pool) {}

LightTracerRenderer::~LightTracerRenderer() = default;

void LightTracerRenderer::render(const Bucket& newRegion) {
    WorkerPool& workerPool = workers();
    region = newRegion;
    FrameBuffer* fb = session->frameBuffer;
    if (fb) fb->clear(region);
    sums.reset(region);
    pixelCount = std::max<std::int64_t>(region.area(), 0);
    globalCounters.assign(STAT_PIXELS, std::uint64_t(pixelCount));
    startPasses();
    if (pixelCount == 0) return;

    const SampleSubset subset = session->sampleSubset;
    if (subset.active() && fb) {
        fb->keepExactSums();
        fb->exactScale = filmPixels(*session->settings);
    }
    LightTracerHandler::Job job(*session, *this, 0, unitsForPasses(pixelCount), globalRandomNext());
    if (subset.active()) job.spread(subset.count, subset.index);
    job.runOn(workerPool, session->settings->getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    publish();
    if (fb) fb->cacheAll();
}

Vector2 LightTracerRenderer::cameraPixel(std::int64_t particle) const {
    const std::int64_t width = region.end.x - region.start.x;
    const std::int64_t entry = particle % pixelCount;
    return Vector2(float(region.start.x + int(entry % width)),
                   float(region.start.y + int(entry / width)));
}

void LightTracerRenderer::particlesTraced(int thread, std::int64_t n) {
    const std::int64_t total = countParticles(n, pixelCount);
    if (!refreshDue(thread)) return;
    publish();
    if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    logPasses(completedPasses());
    session->logger->progress(float(total % pixelCount) / float(pixelCount));
}

void LightTracerRenderer::publish() {
    FrameBuffer* fb = session->frameBuffer;
    const std::int64_t paths = particlesCounted();
    // The camera's importance is normalised over the whole film: a path stands for one film
    // pixel's share, whatever the region.
    if (fb && paths > 0) sums.publish(*fb, filmPixels(*session->settings) / double(paths));
    if (!fb || !fb->keepsExactSums()) return;
    const ExactSums::Fixed weight = ExactSums::Fixed(paths) << 64;
    for (int x = region.start.x; x < region.end.x; ++x) {
        for (int y = region.start.y; y < region.end.y; ++y) {
            ExactSums::Sums& beauty = fb->exactSums(FrameBuffer::BEAUTY)(x, y);
            for (int c = 0; c < 3; ++c) beauty.value[c] = sums.sum(x, y, c);
            beauty.weight = weight;
            ExactSums::Sums& alpha = fb->exactSums(FrameBuffer::ALPHA)(x, y);
            alpha.value[0] = sums.sum(x, y, 3);
            alpha.weight = weight;
            fb->samplesTaken(x, y) = std::uint32_t(completedPasses());
        }
    }
}
