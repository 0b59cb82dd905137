#pragma once

#include <string>
#include <vector>

#include "api/AbstractLogger.h"

/// A logger that keeps every line with its kind, for assertions on what the engine reported.
class RecordingLogger : public Abstract::Logger {
public:
    struct Line {
        std::string text;
        int kind;
    };

    void progress(float) override {}
    void log(const std::string& message, int kind) override { lines.push_back({message, kind}); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines) out.push_back(l.text);
        return out;
    }
    /// True when a line reads exactly `text`.
    bool logged(const std::string& text) const {
        for (const Line& l : lines) {
            if (l.text == text) return true;
        }
        return false;
    }

    std::vector<Line> lines;
};
