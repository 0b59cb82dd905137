#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Context.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "python/CollectingLogger.h"
#include "scene/geometry/primitives/Scene.h"

/// Everything the module lends the engine for one render, as the command line's frame: the
/// settings, the scene, the render passes, the frame buffer, the logger and the context pointing
/// at them. A scene source fills the settings, the scene and `passes`; `finish` sets up the frame
/// buffer and the context. The frame keeps the acceleration structures the engine builds and
/// frees them with itself; the frame buffer can be taken over by the render's result.
class RenderFrame {
public:
    RenderFrame();
    ~RenderFrame();
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

    /// Refuses (Exception::IllegalSettings) a frame buffer larger than the machine's memory,
    /// sets the frame buffer up from the settings and the passes, and hands the passes to the
    /// context (and so to the session).
    void finish();

    SettingsStore settings;
    Scene scene;
    /// The render passes until `finish` hands them on; owned.
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
    std::unique_ptr<FrameBuffer> frameBuffer = std::make_unique<FrameBuffer>();
    CollectingLogger logger;
    Context context;
    /// Every file the scene was read from (none for a scene built from arrays).
    std::vector<std::string> inputs;
};
