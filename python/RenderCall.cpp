#include "python/RenderCall.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/RenderJob.h"
#include "core/RenderSession.h"
#include "core/RivavoDizo.h"
#include "python/RenderFrame.h"
#include "python/RenderResult.h"

namespace py = pybind11;

namespace {

// One session at a time in the whole process.
std::mutex& sessionLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

/// What the engine's thread and the Python thread share. The frame's abort flag is atomic; the
/// rest is guarded by `lock`.
struct RenderCall::Shared {
    Shared(PythonScene scene, RenderSettings settings)
        : scene(std::move(scene)), settings(std::move(settings)) {}

    const PythonScene scene;
    const RenderSettings settings;
    RenderFrame frame;

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    /// The frame is set up: there is an image to keep should the render stop.
    bool ready = false;
    std::exception_ptr error;
    /// The session's pass counter while the session exists.
    const std::atomic<std::uint64_t>* passCounter = nullptr;
    std::uint64_t passes = 0;
    int passLimit = 0;
    double timeLimit = 0.0;
    double seconds = 0.0;

    /// The engine's side: reads the scene, renders the frame, closes the session.
    void work();
    std::uint64_t passesNow() {
        std::lock_guard<std::mutex> guard(lock);
        return passCounter ? passCounter->load(std::memory_order_relaxed) : passes;
    }
};

void RenderCall::Shared::work() {
    try {
        std::lock_guard<std::mutex> one(sessionLock());
        if (!frame.context.aborted()) {
            scene.fill(frame, settings);
            frame.finish();
            {
                std::lock_guard<std::mutex> guard(lock);
                ready = true;
                passLimit = RenderSettings::passLimit(frame.settings);
                timeLimit = RenderSettings::timeLimitSeconds(frame.settings);
            }
            RivavoDizo engine;
            // The counter goes with the session: forgotten before the engine can destroy it.
            struct Forget {
                Shared& shared;
                ~Forget() {
                    std::lock_guard<std::mutex> guard(shared.lock);
                    if (shared.passCounter) shared.passes = shared.passCounter->load();
                    shared.passCounter = nullptr;
                }
            };
            engine.beginSession(&frame.context);
            {
                Forget forget{*this};
                {
                    std::lock_guard<std::mutex> guard(lock);
                    passCounter = engine.session ? &engine.session->completedPasses : nullptr;
                }
                engine.renderFrame(NEW_SOLVERS);
                seconds = frame.logger.renderingSeconds();
            }
            engine.endSession();
        }
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    finished.notify_all();
}

void RenderCall::closeLibrary() {
    if (!sessionLock().try_lock()) return;
    RivavoDizo::cleanupLib();
}

RenderCall::RenderCall(PythonScene scene, RenderSettings settings)
    : shared(std::make_shared<Shared>(std::move(scene), std::move(settings))) {}

RenderCall::~RenderCall() = default;

namespace {

// Joins the engine's thread however the Python side leaves: an exception there stops the render
// first. The GIL is released meanwhile: the engine needs nothing of Python, and other Python
// threads go on.
struct Joiner {
    std::thread& thread;
    std::atomic<bool>& abort;
    ~Joiner() {
        if (!thread.joinable()) return;
        abort.store(true);
        py::gil_scoped_release release;
        thread.join();
    }
};

}  // namespace

std::unique_ptr<RenderResult> RenderCall::run(py::handle progress) {
    std::shared_ptr<Shared> s = shared;
    std::atomic<bool>& abort = s->frame.context.abort;
    std::thread engine([s] { s->work(); });
    Joiner joiner{engine, abort};

    bool interrupted = false;
    std::optional<py::error_already_set> raised;
    // A KeyboardInterrupt stops the frame and is answered by the result; anything else stops the
    // frame and is raised again once the engine has stopped.
    auto stop = [&](py::error_already_set& e) {
        abort.store(true);
        if (e.matches(PyExc_KeyboardInterrupt)) {
            interrupted = true;
        } else if (!raised) {
            raised.emplace(std::move(e));
        }
    };

    std::uint64_t shownPasses = 0;
    double shownFraction = -1.0;
    for (;;) {
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> guard(s->lock);
            s->finished.wait_for(guard, std::chrono::milliseconds(POLL_MS),
                                 [&] { return s->done; });
            if (s->done) break;
        }
        if (PyErr_CheckSignals() != 0) {
            py::error_already_set e;
            stop(e);
        }
        if (progress.is_none() || abort.load()) continue;
        const std::uint64_t passes = s->passesNow();
        double fraction = 0.0;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            if (!s->ready) continue;
            if (s->passLimit > 0) fraction = double(passes) / double(s->passLimit);
            if (s->timeLimit > 0.0) {
                fraction = std::max(fraction, s->frame.logger.renderingSeconds() / s->timeLimit);
            }
        }
        fraction = std::min(fraction, 1.0);
        if (passes == shownPasses && fraction == shownFraction) continue;
        shownPasses = passes;
        shownFraction = fraction;
        try {
            const py::object answer = progress(passes, fraction);
            if (answer.ptr() == Py_False) abort.store(true);
        } catch (py::error_already_set& e) {
            stop(e);
        }
    }
    {
        py::gil_scoped_release release;
        engine.join();
    }
    if (raised) throw std::move(*raised);
    if (s->error) std::rethrow_exception(s->error);
    // Stopped before the frame was set up: there is no picture to return.
    if (interrupted && !s->ready) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }

    RenderFrame& frame = s->frame;
    auto result = std::make_unique<RenderResult>(std::move(frame.frameBuffer), frame.inputs);
    result->aborted = frame.context.aborted();
    result->interrupted = interrupted;
    result->completedPasses = s->passes;
    result->seconds = s->seconds;
    result->log = frame.logger.lines();
    // What the command line would print as errors reaches Python as warnings; those of the
    // scene's files were given when it was loaded.
    for (const std::string& line : frame.logger.errors()) {
        const auto& known = s->scene.warnings;
        if (std::find(known.begin(), known.end(), line) != known.end()) continue;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, line.c_str(), 1) != 0) throw py::error_already_set();
    }
    return result;
}
