#include "core/Assertion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "utils/String.h"

namespace {

std::atomic<AssertionPolicy> policy{AssertionPolicy::DISMISS};

}  // namespace

void setAssertionPolicy(AssertionPolicy p) { policy.store(p); }

AssertionPolicy assertionPolicy() { return policy.load(); }

bool vaduvuRurida(const wchar_t* file, const wchar_t* line, const wchar_t* condition) {
    // Composed per call: checks may fail on several rendering threads at once.
    const std::wstring text =
        std::wstring(L"File: ") + file + L"\r\nLine: " + line + L"\r\nCondition: " + condition;
    const std::string narrow = String::unicode2ascii(text);
    std::fprintf(stderr, "%s\n", narrow.c_str());
    std::fflush(stderr);
    switch (policy.load()) {
        case AssertionPolicy::DISMISS: return false;
        case AssertionPolicy::IGNORE_SUBSEQUENT: return true;
        case AssertionPolicy::KILL: std::_Exit(1);
        case AssertionPolicy::CRASH: std::abort();
    }
    return false;
}

bool vaduvuRurida(const char* file, const char* line, const char* condition) {
    return vaduvuRurida(String::ascii2unicode(file).c_str(), String::ascii2unicode(line).c_str(),
                        String::ascii2unicode(condition).c_str());
}

bool hasTracerInStatus(const char* statusText) {
    std::istringstream in(statusText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
    }
    return false;
}

bool hasDebugger() {
    std::ifstream in("/proc/self/status");
    std::stringstream text;
    text << in.rdbuf();
    return hasTracerInStatus(text.str().c_str());
}
