#include "host/ConsoleLogger.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "core/Stats.h"

namespace {

constexpr int BAR_WIDTH = 30;

std::atomic<int> lastPhaseSet{PHASE_IDLE};

std::string formatSeconds(double seconds) {
    const long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// The pass count of a renderer line "Rendering (N pass)", or -1.
int passesIn(const std::string& message) {
    const std::string prefix = "Rendering (";
    if (message.compare(0, prefix.size(), prefix) != 0) return -1;
    return std::atoi(message.c_str() + prefix.size());
}

}  // namespace

ConsoleLogger::ConsoleLogger(std::FILE* out, bool quiet)
    : out(out), quiet(quiet), terminal(::isatty(::fileno(out)) == 1) {}

RenderPhase ConsoleLogger::lastPhase() { return RenderPhase(lastPhaseSet.load()); }

void ConsoleLogger::resetLastPhase() { lastPhaseSet.store(PHASE_IDLE); }

void ConsoleLogger::setRenderPhase(RenderPhase next) {
    lastPhaseSet.store(next);
    {
        std::lock_guard<std::mutex> guard(lock);
        phase = next;
        if (next == PHASE_RENDERING) {
            renderStart = std::chrono::steady_clock::now();
            passesDone = 0;
            passFraction = 0.f;
        }
    }
    Abstract::Logger::setRenderPhase(next);
}

void ConsoleLogger::progress(float fraction) {
    if (quiet || !terminal) return;
    std::lock_guard<std::mutex> guard(lock);
    passFraction = fraction;
    const auto now = std::chrono::steady_clock::now();
    // Redrawing more often than this only costs the render threads time.
    if (statusShown && now - lastDraw < std::chrono::milliseconds(200)) return;
    lastDraw = now;
    drawStatus();
}

void ConsoleLogger::drawStatus() {
    if (phase != PHASE_RENDERING) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    const double done = double(passesDone) + double(passFraction);
    const double share = passLimit > 0 ? std::min(1.0, done / double(passLimit)) : passFraction;
    const int filled = int(share * BAR_WIDTH + 0.5);
    std::string bar(std::size_t(filled), '#');
    bar.resize(BAR_WIDTH, '.');
    std::string line = "\rRendering [" + bar + "] " + std::to_string(passesDone);
    if (passLimit > 0) line += "/" + std::to_string(passLimit);
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, " passes %3d%%  %s", int(share * 100.0 + 0.5),
                  formatSeconds(elapsed).c_str());
    line += numbers;
    if (passLimit > 0 && done > 0.0) {
        line += " (" + formatSeconds(elapsed * (double(passLimit) - done) / done) + " left)";
    }
    if (elapsed > 0.0) {
        std::snprintf(numbers, sizeof numbers, "  %.2f M samples/s",
                      double(globalStats.sum(STAT_SAMPLES)) / elapsed * 1e-6);
        line += numbers;
    }
    line += "\033[K";  // clear what a longer previous status left behind
    std::fputs(line.c_str(), out);
    std::fflush(out);
    statusShown = true;
}

void ConsoleLogger::finishStatus() {
    std::lock_guard<std::mutex> guard(lock);
    if (!statusShown) return;
    std::fputs("\n", out);
    statusShown = false;
}

void ConsoleLogger::log(const std::string& message, int kind) {
    // Quiet keeps only what tells the user the outcome: banners and statistics are noise then.
    if (quiet && kind != LOG_ERROR) return;
    std::lock_guard<std::mutex> guard(lock);
    const int passes = passesIn(message);
    if (passes >= 0) passesDone = passes;
    if (terminal && kind == LOG_PROGRESS) {
        // On a terminal the status line shows progress; the renderer's lines would scroll it.
        drawStatus();
        return;
    }
    if (statusShown) {
        std::fputs("\r\033[K", out);
        statusShown = false;
    }
    std::fprintf(out, "%s\n", message.c_str());
    std::fflush(out);
}
