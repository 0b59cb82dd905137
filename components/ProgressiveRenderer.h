#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/ImageRenderer.h"
#include "components/TimeBudget.h"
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
/// the frame buffer keeps exact sums and per-pixel sample counts, and the passes run one job
/// each: pass p gives every pixel that has taken p samples of the share its stream's sample
/// p count + index, sought from the stream's start (Abstract::RandomSampler::seekSample). The
/// shares then join into the same bits as one render of all the samples, on any number of
/// threads; and a render whose sums and counts were restored from an interrupted one takes
/// exactly the samples that one lacked. Between passes, with no thread running, the session's
/// `betweenPasses` is called (a host writes its checkpoints there).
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
    /// The passes of a share, one job each (see the class comment).
    void renderShare();
    void runShare(int thread);
    /// The samples of the share pixel `p` has taken (0 without a frame buffer).
    static std::uint32_t taken(const FrameBuffer* fb, const Pixel& p) {
        return fb ? fb->samplesTaken(p.x, p.y) : 0u;
    }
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
    /// The pass a share's job is taking, and the units it got through.
    std::uint64_t sharePass = 0;
    std::atomic<std::int64_t> unitsDone{0};
    TimeBudget budget;
};

template <class Body>
void ProgressiveRenderer<Body>::render(const Bucket& region) {
    workers();  // fails before anything is cleared when the library has no pool
    subset = session->sampleSubset;
    if (subset.active()) startSubset();
    startPixelPasses(visits, region);
    if (subset.active()) {
        renderShare();
    } else {
        runOnPool(std::int64_t(visits.order.size()), CHUNK);
    }
    if (FrameBuffer* fb = session->frameBuffer) fb->cacheAll();
}

template <class Body>
void ProgressiveRenderer<Body>::run(int thread) {
    if (stopRequested()) return;
    if (subset.active()) {
        runShare(thread);
        return;
    }
    const std::vector<Pixel>& pixels = visits.order;
    const std::size_t count = pixels.size();
    for (;;) {
        if (pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        if (thread == 0) refresh(range.begin);
        std::size_t entry = std::size_t(range.begin % std::int64_t(count));
        for (std::int64_t unit = range.begin; unit < range.end; ++unit) {
            if (stopRequested()) return;
            // A pass revisits each pixel's stream and frame-buffer slots long after they left the
            // cache; fetching the next pixel's now hides the miss behind this sample's path.
            prefetch(pixels[entry + 1 == count ? 0 : entry + 1]);
            sampleEntry(visits, body, thread, entry);
            if (++entry == count) {
                entry = 0;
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
void ProgressiveRenderer<Body>::renderShare() {
    const Abstract::Settings& settings = *session->settings;
    const std::int64_t maxPasses = settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
    FrameBuffer* fb = session->frameBuffer;
    // A restored render goes on from the pass its least sampled pixel is in.
    std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
    for (const Pixel& p : visits.order) first = std::min(first, taken(fb, p));
    if (visits.order.empty()) return;
    passes.store(first, std::memory_order_relaxed);
    globalCounters.assign(STAT_PASSES, first);
    budget.start(settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT));
    WorkerPool::Job job = poolJob(std::int64_t(visits.order.size()), CHUNK, 0);
    WorkerPool::Clock::time_point lastLog = WorkerPool::Clock::now();
    for (std::uint64_t pass = first; maxPasses <= 0 || pass < std::uint64_t(maxPasses); ++pass) {
        job.timeLimitMs = budget.left();
        if (stopRequested() || job.timeLimitMs < 0) break;
        sharePass = pass;
        unitsDone.store(0, std::memory_order_relaxed);
        workers().run(job);
        if (unitsDone.load(std::memory_order_relaxed) != job.total) break;
        passes.store(pass + 1, std::memory_order_relaxed);
        globalCounters.assign(STAT_PASSES, pass + 1);
        if (WorkerPool::Clock::now() - lastLog >= REFRESH_INTERVAL) {
            lastLog = WorkerPool::Clock::now();
            logPasses(pass + 1);
            if (fb) fb->tryCacheAll();
            if (maxPasses > 0) session->logger->progress(float(pass + 1) / float(maxPasses));
        }
        if (session->betweenPasses) session->betweenPasses(pass + 1);
    }
}

template <class Body>
void ProgressiveRenderer<Body>::runShare(int thread) {
    FrameBuffer* fb = session->frameBuffer;
    for (;;) {
        if (pool->timeUp()) return;
        const WorkerPool::Range range = pool->grab();
        if (range.isEmpty()) return;
        std::int64_t unit = range.begin;
        for (; unit < range.end && !stopRequested(); ++unit) {
            const std::size_t entry = std::size_t(unit);
            const Pixel& p = visits.order[entry];
            // Pixels that took this pass's sample before an interruption skip it.
            if (taken(fb, p) != sharePass) continue;
            const PixelClaims::Scope claim(visits.claims, entry);
            session->pixelSampler->seekSample(p.x, p.y, subset.sampleOfPass(sharePass));
            // A sample the abort cut short is not in the sums and is not counted: the render
            // that goes on from here takes it again.
            if (samplePixel(body, thread, p, visits.doAa) && fb) ++fb->samplesTaken(p.x, p.y);
        }
        unitsDone.fetch_add(unit - range.begin, std::memory_order_relaxed);
        if (unit < range.end) return;
    }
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
