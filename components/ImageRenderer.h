#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "api/AbstractLogger.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/AbstractRenderer.h"
#include "components/SessionView.h"
#include "components/gi/Integrator.h"
#include "misc/frameBuffer/TileLocks.h"
#include "misc/multithreading/PixelClaims.h"
#include "misc/multithreading/WorkerPool.h"
#include "structs/Pixel.h"
#include "structs/Vector2.h"

/// What an image driver does with one camera sample: trace, shade and accumulate it. The drivers
/// take the body as a template parameter so that the per-sample call is direct.
struct IntegratorSampleBody {
    bool operator()(const SessionView& session, int thread, Abstract::PixelSampler& sampler,
                    const Vector2& position) const {
        return session.integrator->renderSample(thread, sampler, position);
    }
};

/// What the two image-space drivers (progressive and bucket) share: the worker pool they run on,
/// the job they hand it (thread count, priority, time limit and pass count from the settings),
/// the stop test, and the completed-pass counter.
class ImageRenderer : public Abstract::Renderer, public Abstract::Runnable {
public:
    /// As large as the frame buffer's lock tiles, so that two threads in different blocks of a
    /// region that starts on the tile grid never wait for each other.
    static constexpr int SHUFFLE_BLOCK = 1 << TileLocks::TILE_SHIFT;

    bool usesGiSolvers() const override { return true; }
    unsigned lightPrecomputationFlags() const override { return 0; }

    /// Passes completed by the last `render` (so far).
    std::uint64_t completedPasses() const { return passes.load(std::memory_order_relaxed); }
    /// Particles traced by the last `render` of a renderer on the particle-tracer job (so far).
    std::int64_t particlesCounted() const { return particles.load(std::memory_order_relaxed); }

    /// The display is refreshed and progress reported at most this often.
    static constexpr std::chrono::milliseconds REFRESH_INTERVAL{1000};

    /// The 2D dimension of a pixel stream that places a sample inside its pixel.
    static constexpr int PIXEL_DIMENSION = 0;
    /// Largest offset inside a pixel, so that a sample never lands on the next pixel's corner.
    static constexpr float MAX_OFFSET = 0.999f;

protected:
    /// `pool` null: the library's pool (`WorkerPool::instance`) at the time of `render`.
    ImageRenderer(SessionView* session, WorkerPool* pool);

    /// The pool `render` runs on; Exception::IllegalSettings when the library has none.
    WorkerPool& workers();
    /// progressive.maxPasses passes of `unitsPerPass` work units; 0 (unbounded) when the passes
    /// are unlimited or the product overflows.
    std::int64_t unitsForPasses(std::int64_t unitsPerPass) const;
    /// The film's pixel count, image.width x image.height: the camera's importance is normalised
    /// over the whole film, so light-traced splats are counted against it whatever the region.
    static double filmPixels(const Abstract::Settings& settings);
    /// What the drivers that give every pixel one sample per pass share: the region's pixels in
    /// the order each pass visits them (`shuffledPixels`), one claim per entry, and doAa.
    struct PixelPasses {
        std::vector<Pixel> order;
        PixelClaims claims;  ///< one per entry of `order`
        bool doAa = true;
    };
    /// Clears the region of the frame buffer, lays `visits` out over it (doAa read, the pixels
    /// shuffled, the claims reset, the pixel-count statistic set) and starts the passes.
    void startPixelPasses(PixelPasses& visits, const Bucket& region);
    /// Takes the next sample of entry `entry` of `visits` under its claim (`samplePixel`).
    template <class Body>
    void sampleEntry(PixelPasses& visits, const Body& body, int thread, std::size_t entry) {
        const PixelClaims::Scope claim(visits.claims, entry);
        samplePixel(body, thread, visits.order[entry], visits.doAa);
    }
    /// Takes the next sample of pixel `p` from its stream on render thread `thread`: the
    /// position inside the pixel (with doAa, `doAa` true), `body`, and the stream's next sample.
    /// The caller holds the pixel's claim. Returns whether the sample counts: what `body`
    /// returns when it says (a sample cut short by an abort does not), else true.
    template <class Body>
    bool samplePixel(const Body& body, int thread, const Pixel& p, bool doAa) {
        // Looked up by the sampling thread: a random sampler may keep its streams per thread.
        Abstract::PixelSampler& stream = *session->pixelSampler->getPixelSampler(p.x, p.y);
        Vector2 offset(0.5f, 0.5f);
        if (doAa) stream.getSamples2D(PIXEL_DIMENSION, 1, &offset);
        offset = limitOffset(offset);
        const Vector2 position(float(p.x) + offset.x, float(p.y) + offset.y);
        bool counts = true;
        if constexpr (std::is_same_v<decltype(body(*session, thread, stream, position)), bool>) {
            counts = body(*session, thread, stream, position);
        } else {
            body(*session, thread, stream, position);
        }
        stream.nextSample();
        return counts;
    }
    /// A job of this renderer's `run` over `total` work units, `chunk` per grab, within
    /// `timeLimitMs` (0: none), with numThreads threads, lowThreadPriority and the session's
    /// logger.
    WorkerPool::Job poolJob(std::int64_t total, std::int64_t chunk, std::int64_t timeLimitMs);
    /// Runs this renderer's `run` on the pool over progressive.maxPasses passes of
    /// `unitsPerPass` work units (unbounded when 0), `chunk` units per grab, with numThreads
    /// threads, lowThreadPriority and progressive.timeLimit. Rethrows what a thread threw.
    void runOnPool(std::int64_t unitsPerPass, std::int64_t chunk);
    /// Rendering stops when the host aborts or a thread of the job has failed.
    bool stopRequested() const { return session->aborted() || pool->halted(); }
    /// Resets the pass counter (and the passes statistic), reports an empty progress and logs
    /// "Rendering initial pass".
    void startPasses();
    /// Logs "Rendering (n pass)".
    void logPasses(std::uint64_t n) const;
    /// For renderers on the particle-tracer job: counts `n` more particles, `perPass` to a pass,
    /// into the pass counter and statistic, and returns the particles counted so far (from
    /// `startPasses`).
    std::int64_t countParticles(std::int64_t n, std::int64_t perPass);
    /// True on thread 0 once per REFRESH_INTERVAL (from `startPasses`): time to refresh the
    /// display and report progress.
    bool refreshDue(int thread);
    static Vector2 limitOffset(const Vector2& offset) {
        return Vector2(std::min(offset.x, MAX_OFFSET), std::min(offset.y, MAX_OFFSET));
    }
    /// The pixels of `region` in blocks of SHUFFLE_BLOCK x SHUFFLE_BLOCK (clipped at the region's
    /// far edges), the blocks numbered column by column and shuffled with the engine-wide
    /// generator: for i = 0 .. n - 1, block i swaps with block floor(u (n - 1)) for a fresh draw
    /// u. Each block's pixels follow one another column by column (x outer, y inner).
    ///
    /// Scattered blocks keep the threads' chunks apart and make the image converge evenly; whole
    /// blocks keep each chunk's sample streams, frame-buffer slots and tile locks on a few
    /// cache lines. Scattering single pixels instead made every sample fetch lines that the
    /// other thread had written in the previous pass, and cost a third of the second thread.
    static std::vector<Pixel> shuffledPixels(const Bucket& region);

    WorkerPool* pool;
    /// The session's `completedPasses`, so that the solvers see the passes too.
    std::atomic<std::uint64_t>& passes;
    std::mutex passLock;  ///< orders the passes statistic written by different threads

private:
    std::atomic<std::int64_t> particles{0};
    WorkerPool::Clock::time_point lastRefresh;  ///< thread 0 only
};
