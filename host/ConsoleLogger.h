#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "api/AbstractLogger.h"

/// The command-line host's logger: every line to one stream (standard error by default, so that
/// standard output stays free for data). On a terminal, rendering progress is one status line
/// redrawn in place (phase, bar, passes, percentage, elapsed and remaining time, samples per
/// second); elsewhere progress is left to the renderer's own lines. Quiet keeps errors only.
class ConsoleLogger : public Abstract::Logger {
public:
    explicit ConsoleLogger(std::FILE* out = stderr, bool quiet = false);

    void setRenderPhase(RenderPhase phase) override;
    void progress(float fraction) override;
    void log(const std::string& message, int kind) override;

    /// Passes the render will stop after (0: unknown), for the remaining-time estimate.
    void setPassLimit(int passes) { passLimit = passes; }
    /// Ends the status line so that what follows starts on a line of its own.
    void finishStatus();

    /// The phase last set on any console logger of this process (PHASE_IDLE before the first),
    /// so that a failure caught far from the render, such as running out of memory, can say
    /// what the run was doing.
    static RenderPhase lastPhase();
    /// Forgets the last phase, before a new command runs.
    static void resetLastPhase();

private:
    void drawStatus();

    std::FILE* out;
    bool quiet;
    bool terminal;
    bool statusShown = false;
    RenderPhase phase = PHASE_IDLE;
    int passLimit = 0;
    int passesDone = 0;
    float passFraction = 0.f;
    std::chrono::steady_clock::time_point renderStart;
    std::chrono::steady_clock::time_point lastDraw;
    std::mutex lock;
};
