#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "api/AbstractLogger.h"

/// The Python module's logger: keeps every line the engine logs, for the render's result, and
/// notes when rendering starts, for the progress the caller is shown. The engine calls it from
/// its own threads while the Python thread reads it, so everything is guarded.
class CollectingLogger : public Abstract::Logger {
public:
    using Clock = std::chrono::steady_clock;

    void setRenderPhase(RenderPhase phase) override;
    void progress(float) override {}
    void log(const std::string& message, int kind) override;

    /// The lines logged so far, in order.
    std::vector<std::string> lines() const;
    /// The lines of kind LOG_ERROR (a part left out, samples discarded, settings without effect).
    std::vector<std::string> errors() const;
    /// Seconds since the rendering phase began; 0 before it.
    double renderingSeconds() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> logged;
    std::vector<std::string> errorLines;
    std::atomic<bool> rendering{false};
    std::atomic<Clock::rep> renderStart{0};
};
