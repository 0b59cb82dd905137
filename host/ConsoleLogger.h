#pragma once

#include <cstdio>
#include <mutex>

#include "api/AbstractLogger.h"

/// The command-line host's logger: every line to one stream (standard error by default, so that
/// standard output stays free for data), progress dropped unless verbose.
class ConsoleLogger : public Abstract::Logger {
public:
    explicit ConsoleLogger(std::FILE* out = stderr, bool quiet = false) : out(out), quiet(quiet) {}

    void progress(float fraction) override;
    void log(const std::string& message, int kind) override;

private:
    std::FILE* out;
    bool quiet;
    std::mutex lock;
};
