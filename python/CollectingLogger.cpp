#include "python/CollectingLogger.h"

void CollectingLogger::setRenderPhase(RenderPhase phase) {
    Abstract::Logger::setRenderPhase(phase);
    if (phase == PHASE_RENDERING && !rendering.load()) {
        renderStart.store(Clock::now().time_since_epoch().count());
        rendering.store(true);
    }
}

void CollectingLogger::log(const std::string& message, int kind) {
    std::lock_guard<std::mutex> guard(lock);
    logged.push_back(message);
    if (kind == LOG_ERROR) errorLines.push_back(message);
}

std::vector<std::string> CollectingLogger::errors() const {
    std::lock_guard<std::mutex> guard(lock);
    return errorLines;
}

std::vector<std::string> CollectingLogger::lines() const {
    std::lock_guard<std::mutex> guard(lock);
    return logged;
}

double CollectingLogger::renderingSeconds() const {
    if (!rendering.load()) return 0.0;
    const Clock::time_point start{Clock::duration(renderStart.load())};
    return std::chrono::duration<double>(Clock::now() - start).count();
}
