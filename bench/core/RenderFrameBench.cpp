// Whole frames of the Cornell box (scenes/cornell: five walls, two boxes, one quad light,
// 512 x 512, default settings otherwise) through renderFrame on the library's render threads:
// camera samples per second on 1 and 2 threads, and the heap allocations a frame makes.
//
// Allocations are counted by replacing the global operator new of this executable (the engine
// library's calls resolve to it too). A frame allocates a fixed handful of objects (camera,
// pixel list, light distribution, log lines); the per-sample path must allocate nothing, so
// "allocs/frame" stays the same however many samples a frame takes and "allocs/sample" is
// that handful over some hundred thousand samples.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "api/PropertyIds.h"
#include "bench/support/SceneFileSession.h"
#include "core/Stats.h"

namespace {

std::atomic<bool> countAllocations{false};
std::atomic<std::uint64_t> allocations{0};

void* allocate(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (countAllocations.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    const std::size_t a = std::max(std::size_t(alignment), sizeof(void*));
    void* p = nullptr;
    if (::posix_memalign(&p, a, size ? size : 1) == 0) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Milliseconds each measured frame renders for (progressive, no pass limit).
constexpr int FRAME_MS = 3000;

// Processor seconds the whole process has used: on a machine shared with other work, samples
// per processor second still show whether two threads lose throughput to each other.
double processSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The Cornell box as the command line reads it, with a session open on `threads` render threads.
class CornellFrame : public SceneFileSession {
public:
    explicit CornellFrame(int threads)
        : SceneFileSession(RARAZO_SCENES_DIR "/cornell/cornell.scn") {
        // The engine's default sampling, whatever the scene's configuration chose for previews.
        settings.set(PropertyId::PATHTRACING_SAMPLES,
                     PropertyDescriptor::get(PropertyId::PATHTRACING_SAMPLES)->defaultValue);
        setInt(PropertyId::NUM_THREADS, threads);
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
        setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, FRAME_MS);
        begin();
    }

    /// Renders one frame; returns the camera samples it took.
    std::uint64_t render() {
        const std::uint64_t before = globalStats.sum(STAT_SAMPLES);
        engine.renderFrame(NEW_CAMERA);
        return globalStats.sum(STAT_SAMPLES) - before;
    }

    void setFrameMs(int ms) { setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, ms); }
};

// Argument: render threads.
void BM_CornellBoxFrame(benchmark::State& state) {
    RivavoDizo::initLib();
    CornellFrame frame(int(state.range(0)));
    // Warm-up: lazily grown per-thread state (sample streams, frame-buffer tiles, statistics)
    // is in place before anything is counted.
    frame.setFrameMs(500);
    frame.render();
    frame.setFrameMs(FRAME_MS);

    std::uint64_t samples = 0, allocated = 0;
    double processorSeconds = 0.0;
    for (auto _ : state) {
        allocations.store(0);
        const double start = processSeconds();
        countAllocations.store(true);
        samples += frame.render();
        countAllocations.store(false);
        processorSeconds += processSeconds() - start;
        allocated += allocations.load();
    }
    const double frames = double(state.iterations());
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    state.counters["samples/frame"] = double(samples) / frames;
    state.counters["samples/cpu-s"] = double(samples) / processorSeconds;
    state.counters["allocs/frame"] = double(allocated) / frames;
    state.counters["allocs/sample"] = samples ? double(allocated) / double(samples) : 0.0;
}
BENCHMARK(BM_CornellBoxFrame)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond);

// The time from the host's abort to the return of renderFrame, for an unbounded frame that has
// been rendering for half a second. Argument: render threads.
void BM_CornellBoxAbort(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RivavoDizo::initLib();
    CornellFrame frame(int(state.range(0)));
    frame.setFrameMs(0);
    for (auto _ : state) {
        frame.context.abort = false;
        Clock::time_point aborted;
        std::thread host([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            aborted = Clock::now();
            frame.context.abort = true;
        });
        frame.render();
        const Clock::time_point returned = Clock::now();
        host.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - aborted).count());
    }
}
BENCHMARK(BM_CornellBoxAbort)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
