// How soon each renderer returns once the host aborts: the caustic scene (scenes/caustic) renders
// without a pass limit on two threads, the abort flag is raised after a moment of rendering, and
// the time from raising it to renderFrame's return is reported as "abort_ms" (the mean over the
// benchmark's iterations). The renderers check the flag between particles and between pixels, so
// the latency is that of one path plus the frame buffer's final refresh.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "api/PropertyIds.h"
#include "bench/support/SceneFileSession.h"
#include "core/Exception.h"

namespace {

void BM_AbortLatency(benchmark::State& state) {
    RivavoDizo::initLib();
    const std::string path = std::string(RARAZO_SCENES_DIR) + "/caustic/caustic.scn";
    SceneFileSession session(path);
    session.setInt(PropertyId::RENDERER, int(state.range(0)));
    session.setInt(PropertyId::VCM_MODE, int(state.range(1)));
    session.setInt(PropertyId::NUM_THREADS, 2);
    session.setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    session.setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 0);
    session.settings.set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
    double total = 0.0;
    for (auto _ : state) {
        session.context.abort = false;
        session.begin();
        std::chrono::steady_clock::time_point raised;
        std::thread host([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            raised = std::chrono::steady_clock::now();
            session.context.abort = true;
        });
        try {
            session.engine.renderFrame(NEW_CAMERA);
        } catch (const Exception::Abstract& e) {
            host.join();
            state.SkipWithError(e.getMessage().c_str());
            return;
        }
        const auto returned = std::chrono::steady_clock::now();
        host.join();
        session.engine.endSession();
        const double ms = std::chrono::duration<double, std::milli>(returned - raised).count();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    state.counters["abort_ms"] = total / double(state.iterations());
}

// {renderer, vcm.mode}: the progressive renderer, the light tracer, the path tracer on the
// particle job, and VCM in its bidirectional and full modes.
BENCHMARK(BM_AbortLatency)
    ->Args({2, 5})
    ->Args({1, 5})
    ->Args({4, 5})
    ->Args({3, 2})
    ->Args({3, 5})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
