#pragma once

#include <string>

#include "api/AbstractLogger.h"

/// A logger that drops everything: benchmarks time the engine, not the console.
class NullLogger : public Abstract::Logger {
public:
    void progress(float) override {}
    void log(const std::string&, int) override {}
};
