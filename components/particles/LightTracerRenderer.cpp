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
    const Pixel size(std::max(region.end.x, 0), std::max(region.end.y, 0));
    sums.assign(std::size_t(size.x) * std::size_t(size.y) * CHANNELS, 0.0);
    sumsHeight = size.y;
    pixelCount = std::max<std::int64_t>(region.area(), 0);
    globalCounters.assign(STAT_PIXELS, std::uint64_t(pixelCount));
    startPasses();
    if (pixelCount == 0) return;

    LightTracerHandler::Job job(*session, *this, 0, unitsForPasses(pixelCount), globalRandomNext());
    job.runOn(workerPool, session->settings->getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    publish();
    if (fb) fb->cacheAll();
}

bool LightTracerRenderer::inside(const Vector2& pixel) const {
    return pixel.x >= float(region.start.x) && pixel.y >= float(region.start.y) &&
           pixel.x < float(region.end.x) && pixel.y < float(region.end.y);
}

void LightTracerRenderer::splat(const Vector2& pixel, const XYZ& value) {
    if (!inside(pixel)) return;
    const Rgb rgb = xyzToRgb(value);
    if (!rgb.isFinite()) return;
    double* sum = pixelSum(int(pixel.x), int(pixel.y));
    for (int c = 0; c < 3; ++c) {
        std::atomic_ref<double>(sum[c]).fetch_add(double(rgb.f[c]), std::memory_order_relaxed);
    }
}

void LightTracerRenderer::addCoverage(const Vector2& pixel, float alpha) {
    if (!inside(pixel) || !std::isfinite(alpha)) return;
    double* sum = pixelSum(int(pixel.x), int(pixel.y));
    std::atomic_ref<double>(sum[3]).fetch_add(double(alpha), std::memory_order_relaxed);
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
    if (!fb || paths == 0) return;
    const double scale = double(pixelCount) / double(paths);
    for (int x = region.start.x; x < region.end.x; ++x) {
        for (int y = region.start.y; y < region.end.y; ++y) {
            double* sum = pixelSum(x, y);
            Rgb value;
            for (int c = 0; c < 3; ++c) {
                value.f[c] =
                    float(std::atomic_ref<double>(sum[c]).load(std::memory_order_relaxed) * scale);
            }
            fb->replace(FrameBuffer::BEAUTY, x, y, value);
            fb->replace(
                FrameBuffer::ALPHA, x, y,
                float(std::atomic_ref<double>(sum[3]).load(std::memory_order_relaxed) * scale));
        }
    }
}
