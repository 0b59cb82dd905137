#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/ImageRenderer.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/multithreading/PixelClaims.h"
#include "structs/SampleSubset.h"

/// The progressive driver: every pass gives each pixel of the region one more sample, so the
/// whole image refines at once and rendering can stop at any time (pass count, time limit, abort)
/// with an evenly converged picture.
///
/// A work unit is one sample of one pixel: unit k samples entry k mod n of the shuffled pixel
/// list, and the pool hands out 1000 units per grab. Each sample continues the pixel's own stream
/// of the session's random sampler (the in-pixel position at 2D dimension 0 with doAa, else the
/// pixel centre). Thread 0 refreshes the display and reports progress at most once a second; the
/// thread that completes a pass counts it and refreshes the display when the frame buffer is free.
///
/// With a sample subset (SampleSubset: a share of the samples, rendered apart and joined later),
/// pass p gives each pixel its stream's sample p count + index, sought from the stream's start
/// (Abstract::RandomSampler::seekSample), and the frame buffer keeps exact sums: the shares then
/// join into the same bits as one render of all the samples, on any number of threads.
///
/// `Body` is called as body(session, thread, pixelSampler, imagePosition) once per sample; the
/// engine's is `IntegratorSampleBody`.
template <class Body = IntegratorSampleBody>
class ProgressiveRenderer final : public ImageRenderer {
public:
    static constexpr std::int64_t CHUNK = 1000;

    /// `pool` null: the library's pool.
    explicit ProgressiveRenderer(SessionView* session, Body body = Body(),
                                 WorkerPool* pool = nullptr)
        : ImageRenderer(session, pool), body(std::move(body)) {}

    void render(const Bucket& region) override;
    void run(int threadIndex) override;
    bool rendersSampleSubsets() const override { return true; }

    /// The pixels in the order every pass visits them (after `render`).
    const std::vector<Pixel>& pixelOrder() const { return visits.order; }

private:
    /// Sets the streams and the frame buffer up for the session's sample subset.
    void startSubset();
    void prefetch(const Pixel& p) const {
        session->pixelSampler->prefetch(p.x, p.y);
        if (const FrameBuffer* fb = session->frameBuffer) fb->prefetchPixel(p.x, p.y);
    }
    void completePass();
    void refresh(std::int64_t unit);

    Body body;
    PixelPasses visits;
    /// The session's, read once (rendering threads read it per sample).
    SampleSubset subset;
};

template <class Body>
void ProgressiveRenderer<Body>::render(const Bucket& region) {
    workers();  // fails before anything is cleared when the library has no pool
    subset = session->sampleSubset;
    if (subset.active()) startSubset();
    startPixelPasses(visits, region);
    runOnPool(std::int64_t(visits.order.size()), CHUNK);
    if (FrameBuffer* fb = session->frameBuffer) fb->cacheAll();
}

template <class Body>
void ProgressiveRenderer<Body>::run(int thread) {
    if (stopRequested()) return;
    const std::vector<Pixel>& pixels = visits.order;
    const std::size_t count = pixels.size();
    for (;;) {
        if (pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        if (thread == 0) refresh(range.begin);
        std::size_t entry = std::size_t(range.begin % std::int64_t(count));
        std::uint64_t pass = std::uint64_t(range.begin / std::int64_t(count));
        for (std::int64_t unit = range.begin; unit < range.end; ++unit) {
            if (stopRequested()) return;
            // A pass revisits each pixel's stream and frame-buffer slots long after they left the
            // cache; fetching the next pixel's now hides the miss behind this sample's path.
            prefetch(pixels[entry + 1 == count ? 0 : entry + 1]);
            if (subset.active()) {
                const PixelClaims::Scope claim(visits.claims, entry);
                const Pixel& p = pixels[entry];
                session->pixelSampler->seekSample(p.x, p.y, subset.sampleOfPass(pass));
                samplePixel(body, thread, p, visits.doAa);
            } else {
                sampleEntry(visits, body, thread, entry);
            }
            if (++entry == count) {
                entry = 0;
                ++pass;
                completePass();
            }
        }
    }
}

template <class Body>
void ProgressiveRenderer<Body>::startSubset() {
    if (!session->pixelSampler->keepStarts()) {
        throw Exception::IllegalSettings(
            "random.sampler " +
            std::to_string(session->settings->getInt(PropertyId::RANDOM_SAMPLER)) +
            " shares one stream among all pixels and cannot render a share of the samples");
    }
    if (FrameBuffer* fb = session->frameBuffer) fb->keepExactSums();
}

template <class Body>
void ProgressiveRenderer<Body>::completePass() {
    if (FrameBuffer* fb = session->frameBuffer) fb->tryCacheAll();
    const std::lock_guard<std::mutex> guard(passLock);
    const std::uint64_t n = passes.fetch_add(1, std::memory_order_relaxed) + 1;
    globalCounters.assign(STAT_PASSES, n);
}

template <class Body>
void ProgressiveRenderer<Body>::refresh(std::int64_t unit) {
    if (!refreshDue(0)) return;
    const std::uint64_t done = completedPasses();
    if (done > 0) {
        logPasses(done);
    } else if (FrameBuffer* fb = session->frameBuffer) {
        fb->tryCacheAll();
    }
    const std::int64_t count = std::int64_t(visits.order.size());
    session->logger->progress(float(unit % count) / float(count));
}

extern template class ProgressiveRenderer<IntegratorSampleBody>;
