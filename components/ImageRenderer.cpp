#include "components/ImageRenderer.h"

#include <limits>
#include <utility>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "utils/GlobalRandom.h"

ImageRenderer::ImageRenderer(SessionView* session, WorkerPool* pool)
    : Renderer(session), pool(pool) {}

WorkerPool& ImageRenderer::workers() {
    if (!pool) pool = WorkerPool::instance.get();
    if (!pool) {
        throw Exception::IllegalSettings(
            "rendering needs the library's render threads (call RivavoDizo::initLib)");
    }
    return *pool;
}

void ImageRenderer::runOnPool(std::int64_t unitsPerPass, std::int64_t chunk) {
    const Abstract::Settings& settings = *session->settings;
    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    WorkerPool::Job job;
    job.task = this;
    if (unitsPerPass <= 0) {
        job.total = 0;
    } else if (maxPasses <= 0 || maxPasses > std::numeric_limits<std::int64_t>::max() / unitsPerPass) {
        job.total = std::numeric_limits<std::int64_t>::max();
    } else {
        job.total = maxPasses * unitsPerPass;
    }
    job.chunk = chunk;
    job.threads = settings.getInt(PropertyId::NUM_THREADS);
    job.timeLimitMs = settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT);
    job.lowPriority = settings.getBool(PropertyId::LOW_THREAD_PRIORITY);
    job.logger = session->logger;
    workers().run(job);
}

void ImageRenderer::startPasses() {
    passes.store(0, std::memory_order_relaxed);
    globalCounters.assign(STAT_PASSES, 0);
    session->logger->progress(0.f);
    session->logger->log("Rendering initial pass", LOG_PROGRESS);
}

void ImageRenderer::logPasses(std::uint64_t n) const {
    session->logger->log("Rendering (" + std::to_string(n) + " pass)", LOG_PROGRESS);
}

std::vector<Pixel> ImageRenderer::shuffledPixels(const Bucket& region) {
    std::vector<Pixel> pixels;
    pixels.reserve(std::size_t(region.area()));
    for (int x = region.start.x; x < region.end.x; ++x) {
        for (int y = region.start.y; y < region.end.y; ++y) pixels.emplace_back(x, y);
    }
    if (pixels.empty()) return pixels;
    // In double, so that the product stays exact for lists longer than a float's mantissa.
    const double last = double(pixels.size() - 1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double u = globalRandomFloat();
        std::swap(pixels[i], pixels[std::size_t(u * last)]);
    }
    return pixels;
}
