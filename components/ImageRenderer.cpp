#include "components/ImageRenderer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "utils/GlobalRandom.h"

ImageRenderer::ImageRenderer(SessionView* session, WorkerPool* pool)
    : Renderer(session), pool(pool), passes(session->completedPasses) {}

WorkerPool& ImageRenderer::workers() {
    if (!pool) pool = WorkerPool::instance.get();
    if (!pool) {
        throw Exception::IllegalSettings(
            "rendering needs the library's render threads (call RivavoDizo::initLib)");
    }
    return *pool;
}

std::int64_t ImageRenderer::unitsForPasses(std::int64_t unitsPerPass) const {
    const std::int64_t maxPasses = session->settings->getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    if (unitsPerPass <= 0 || maxPasses <= 0 ||
        maxPasses > std::numeric_limits<std::int64_t>::max() / unitsPerPass) {
        return 0;
    }
    return maxPasses * unitsPerPass;
}

double ImageRenderer::filmPixels(const Abstract::Settings& settings) {
    return double(std::max(settings.getInt(PropertyId::IMAGE_WIDTH), 1)) *
           double(std::max(settings.getInt(PropertyId::IMAGE_HEIGHT), 1));
}

WorkerPool::Job ImageRenderer::poolJob(std::int64_t total, std::int64_t chunk,
                                       std::int64_t timeLimitMs) {
    const Abstract::Settings& settings = *session->settings;
    WorkerPool::Job job;
    job.task = this;
    job.total = total;
    job.chunk = chunk;
    job.threads = settings.getInt(PropertyId::NUM_THREADS);
    job.timeLimitMs = timeLimitMs;
    job.lowPriority = settings.getBool(PropertyId::LOW_THREAD_PRIORITY);
    job.logger = session->logger;
    return job;
}

void ImageRenderer::runOnPool(std::int64_t unitsPerPass, std::int64_t chunk) {
    const std::int64_t units = unitsForPasses(unitsPerPass);
    const std::int64_t total = unitsPerPass <= 0 ? 0
                               : units > 0       ? units
                                                 : std::numeric_limits<std::int64_t>::max();
    workers().run(
        poolJob(total, chunk, session->settings->getInt(PropertyId::PROGRESSIVE_TIME_LIMIT)));
}

void ImageRenderer::startPasses() {
    passes.store(0, std::memory_order_relaxed);
    particles.store(0, std::memory_order_relaxed);
    lastRefresh = WorkerPool::Clock::now();
    globalCounters.assign(STAT_PASSES, 0);
    session->logger->progress(0.f);
    session->logger->log("Rendering initial pass", LOG_PROGRESS);
}

void ImageRenderer::logPasses(std::uint64_t n) const {
    session->logger->log("Rendering (" + std::to_string(n) + " pass)", LOG_PROGRESS);
}

void ImageRenderer::startPixelPasses(PixelPasses& visits, const Bucket& region) {
    if (FrameBuffer* fb = session->frameBuffer) fb->clear(region);
    visits.doAa = session->settings->getBool(PropertyId::DO_AA);
    visits.order = shuffledPixels(region);
    visits.claims.reset(visits.order.size());
    // The divisor of "Avg samples per pixel".
    globalCounters.assign(STAT_PIXELS, visits.order.size());
    startPasses();
}

std::int64_t ImageRenderer::countParticles(std::int64_t n, std::int64_t perPass) {
    const std::int64_t total = particles.fetch_add(n, std::memory_order_relaxed) + n;
    const std::uint64_t done = std::uint64_t(total / std::max<std::int64_t>(perPass, 1));
    if (done > passes.load(std::memory_order_relaxed)) {
        // Batches end out of order, and the statistic is no atomic: one thread at a time, and
        // the counter only grows.
        const std::lock_guard<std::mutex> guard(passLock);
        if (done > passes.load(std::memory_order_relaxed)) {
            passes.store(done, std::memory_order_relaxed);
            globalCounters.assign(STAT_PASSES, done);
        }
    }
    return total;
}

bool ImageRenderer::refreshDue(int thread) {
    if (thread != 0) return false;
    const WorkerPool::Clock::time_point now = WorkerPool::Clock::now();
    if (now - lastRefresh < REFRESH_INTERVAL) return false;
    lastRefresh = now;
    return true;
}

std::vector<Pixel> ImageRenderer::shuffledPixels(const Bucket& region) {
    std::vector<Pixel> pixels;
    if (region.area() <= 0) return pixels;
    const int width = region.end.x - region.start.x, height = region.end.y - region.start.y;
    const int columns = (width + SHUFFLE_BLOCK - 1) / SHUFFLE_BLOCK;
    const int rows = (height + SHUFFLE_BLOCK - 1) / SHUFFLE_BLOCK;
    std::vector<int> blocks(std::size_t(columns) * std::size_t(rows));
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = int(i);
    // In double, so that the product stays exact for lists longer than a float's mantissa.
    const double last = double(blocks.size() - 1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const double u = globalRandomFloat();
        std::swap(blocks[i], blocks[std::size_t(u * last)]);
    }
    pixels.reserve(std::size_t(region.area()));
    for (const int block : blocks) {
        const int x0 = region.start.x + block / rows * SHUFFLE_BLOCK;
        const int y0 = region.start.y + block % rows * SHUFFLE_BLOCK;
        const int x1 = std::min(x0 + SHUFFLE_BLOCK, region.end.x);
        const int y1 = std::min(y0 + SHUFFLE_BLOCK, region.end.y);
        for (int x = x0; x < x1; ++x) {
            for (int y = y0; y < y1; ++y) pixels.emplace_back(x, y);
        }
    }
    return pixels;
}
