#include "misc/platform/Processor.h"

#include <pmmintrin.h>
#include <sched.h>
#include <xmmintrin.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace Platform {

int processorCount() {
    // The affinity mask is what this process may really use (containers, taskset); fall back on
    // the hardware count when it cannot be read.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

std::string processorNameFromCpuinfo(const std::string& cpuinfo) {
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name;
        bool blank = true;  // drops leading blanks and collapses runs
        for (std::size_t i = colon + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == ' ' || c == '\t') {
                blank = true;
                continue;
            }
            if (blank && !name.empty()) name += ' ';
            blank = false;
            name += c;
        }
        if (!name.empty()) return name;
    }
    return "Unknown processor";
}

std::string processorName() {
    std::ifstream in("/proc/cpuinfo");
    std::stringstream text;
    text << in.rdbuf();
    return processorNameFromCpuinfo(text.str());
}

void flushDenormals() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

}  // namespace Platform
