#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/AbstractSampler.h"
#include "components/HilbertBucketOrder.h"
#include "components/ImageRenderer.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/multithreading/PixelClaims.h"
#include "utils/adt/Stack.h"

/// Makes an anti-aliasing sampler by `aa.sampler`, each call a new one.
using AaSamplerSource = std::function<std::unique_ptr<Abstract::Sampler>()>;

/// The bucket driver: the region is cut into square buckets of image.bucketSize pixels, handed
/// out one per grab in Hilbert order (`HilbertBucketOrder`); each thread renders its bucket
/// through its own anti-aliasing sampler, which decides how many samples each pixel gets. A pass
/// is one walk over all buckets; progressive.maxPasses passes are rendered (unbounded when 0).
///
/// Every sample of a pixel continues the pixel's own stream of the session's random sampler; with
/// doAa the sample goes where the anti-aliasing sampler puts it, else to the pixel centre.
///
/// `Body` is called as body(session, thread, pixelSampler, imagePosition) once per sample; the
/// engine's is `IntegratorSampleBody`.
template <class Body = IntegratorSampleBody>
class BucketRenderer final : public ImageRenderer {
public:
    /// `aaSamplers` gives each thread its sampler at the start of every frame; `pool` null: the
    /// library's pool.
    BucketRenderer(SessionView* session, AaSamplerSource aaSamplers, Body body = Body(),
                   WorkerPool* pool = nullptr)
        : ImageRenderer(session, pool), aaSamplers(std::move(aaSamplers)), body(std::move(body)) {}

    void render(const Bucket& region) override;
    void run(int threadIndex) override;

    /// The bucket grid of the last `render`.
    int bucketsX() const { return gridX; }
    int bucketsY() const { return gridY; }

private:
    /// The next bucket along the order, starting a new pass after the last one.
    Bucket nextBucket();
    void renderPixel(int thread, const Rarazo::Stack<Vector2>& positions, int count);

    AaSamplerSource aaSamplers;
    Body body;
    int bucketSize = 32;
    Bucket region;
    int gridX = 0;
    int gridY = 0;
    std::mutex lock;  ///< guards the order, the pass count and progress reports
    HilbertBucketOrder order;
    std::int64_t takenInPass = 0;
    PixelClaims claims;  ///< one per pixel of the region, x fastest
    bool doAa = true;
};

template <class Body>
void BucketRenderer<Body>::render(const Bucket& newRegion) {
    workers();  // fails before anything is set up when the library has no pool
    const Abstract::Settings& settings = *session->settings;
    bucketSize = settings.getInt(PropertyId::IMAGE_BUCKET_SIZE);
    if (bucketSize < 1) {
        throw Exception::IllegalSettings("image.bucketSize must be at least 1, not " +
                                         std::to_string(bucketSize) + ".");
    }
    region = newRegion;
    // A frame starts from black, as the progressive driver's does: otherwise a second frame
    // (a new camera) would average in the samples of the one before.
    if (FrameBuffer* fb = session->frameBuffer) fb->clear(region);
    gridX = int((std::int64_t(region.width()) + bucketSize - 1) / bucketSize);
    gridY = int((std::int64_t(region.height()) + bucketSize - 1) / bucketSize);
    order.reset(gridX, gridY);
    takenInPass = 0;
    doAa = settings.getBool(PropertyId::DO_AA);
    claims.reset(std::size_t(region.area()));
    globalCounters.assign(STAT_PIXELS, std::uint64_t(region.area()));
    startPasses();
    runOnPool(std::int64_t(gridX) * gridY, 1);
    if (FrameBuffer* fb = session->frameBuffer) fb->cacheAll();
}

template <class Body>
void BucketRenderer<Body>::run(int thread) {
    if (stopRequested()) return;
    const std::unique_ptr<Abstract::Sampler> sampler = aaSamplers();
    Rarazo::Stack<Vector2> positions;
    for (;;) {
        if (stopRequested() || pool->timeUp()) return;
        if (pool->grab().isEmpty()) return;
        sampler->startBucket(nextBucket());
        for (;;) {
            if (stopRequested()) return;
            const int count = sampler->getSamples(positions);
            if (count == 0) break;
            renderPixel(thread, positions, count);
        }
    }
}

template <class Body>
Bucket BucketRenderer<Body>::nextBucket() {
    bool passDone = false;
    Pixel cell;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (order.isFinished()) {
            order.restart();
            takenInPass = 0;
            const std::uint64_t n = passes.fetch_add(1, std::memory_order_relaxed) + 1;
            globalCounters.assign(STAT_PASSES, n);
            logPasses(n);
            passDone = true;
        }
        cell = order.current();
        order.advance();
        // The buckets handed out before this one, of this pass.
        session->logger->progress(float(takenInPass) / float(std::int64_t(gridX) * gridY));
        ++takenInPass;
    }
    if (passDone) {
        if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    }
    const int x0 = region.start.x + cell.x * bucketSize;
    const int y0 = region.start.y + cell.y * bucketSize;
    return Bucket(x0, y0, int(std::min<std::int64_t>(std::int64_t(x0) + bucketSize, region.end.x)),
                  int(std::min<std::int64_t>(std::int64_t(y0) + bucketSize, region.end.y)));
}

template <class Body>
void BucketRenderer<Body>::renderPixel(int thread, const Rarazo::Stack<Vector2>& positions,
                                       int count) {
    // The anti-aliasing sampler gives the samples of one pixel per call.
    const Pixel p(int(std::floor(positions[0].x)), int(std::floor(positions[0].y)));
    const std::size_t index = std::size_t(p.y - region.start.y) * std::size_t(region.width()) +
                              std::size_t(p.x - region.start.x);
    const PixelClaims::Scope claim(claims, index);
    // Looked up by the sampling thread: a random sampler may keep its streams per thread.
    Abstract::PixelSampler& stream = *session->pixelSampler->getPixelSampler(p.x, p.y);
    const Vector2 centre(float(p.x) + 0.5f, float(p.y) + 0.5f);
    for (int k = 0; k < count; ++k) {
        body(*session, thread, stream, doAa ? positions[k] : centre);
        stream.nextSample();
    }
}

extern template class BucketRenderer<IntegratorSampleBody>;
