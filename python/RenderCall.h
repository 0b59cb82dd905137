#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "python/PythonScene.h"
#include "python/RenderSettings.h"

class RenderResult;

/// One `Scene.render`: the engine renders on a thread of its own while the calling Python thread
/// waits without the GIL, waking every POLL_MS milliseconds to let Python handle signals (Ctrl-C
/// raises KeyboardInterrupt there) and to call the progress callback.
///
/// The frame stops early, keeping what was rendered, when the callback returns False, when it
/// raises, or on a KeyboardInterrupt: the engine's abort flag is set and the render returns as
/// soon as the engine has stopped. An interrupted render is returned (`aborted` and `interrupted`
/// set) rather than re-raised, so that a notebook keeps the picture it stopped; any other
/// exception of the callback or of a signal handler is raised again once the engine has stopped.
///
/// Renders are serialised across threads: the engine's statistics and phase clock are
/// library-wide, so one session runs at a time and a second render waits for the first.
class RenderCall {
public:
    static constexpr int POLL_MS = 20;

    RenderCall(PythonScene scene, RenderSettings settings);
    ~RenderCall();
    RenderCall(const RenderCall&) = delete;
    RenderCall& operator=(const RenderCall&) = delete;

    /// Renders (the GIL held on entry). `progress` is None or a callable taking the passes
    /// completed and the fraction of the render done (0..1: of the pass limit or of the time
    /// limit, whichever is further along; 0 without either), called when they change.
    std::unique_ptr<RenderResult> run(pybind11::handle progress);

    /// Cleans the library up (RivavoDizo::cleanupLib) at the interpreter's exit, unless a render
    /// still runs on another thread (whose worker pool it would pull away); no render starts
    /// after it.
    static void closeLibrary();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};
