#include "misc/vfb/RenderStamp.h"

#include "core/StatCounters.h"
#include "misc/platform/Processor.h"

std::string formatStampNumber(std::uint64_t value) {
    const bool millions = value >= 100000000u;
    if (millions) value /= 1000000u;
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return millions ? grouped + " M" : grouped;
}

std::string formatStampTime(std::uint64_t ms) {
    return std::to_string(ms / 3600000u) + "-" + std::to_string((ms / 60000u) % 60u) + "-" +
           std::to_string((ms / 1000u) % 60u);
}

std::string expandStampCodes(const std::string& stampTemplate) {
    // The processor does not change while the process runs.
    static const std::string cpuName = Platform::processorName();
    std::string out;
    for (std::size_t i = 0; i < stampTemplate.size(); ++i) {
        const char c = stampTemplate[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i == stampTemplate.size()) return "---ERROR IN RENDER STAMP FORMAT!---";
        switch (stampTemplate[i]) {
            case 'c': out += cpuName; break;
            case 't': {
                std::uint64_t ms = 0;
                for (int p = PHASE_SCENE_PARSING; p <= PHASE_CLEANING_UP; ++p) {
                    ms += globalCounters.phaseMs(RenderPhase(p));
                }
                out += formatStampTime(ms);
                break;
            }
            case 'p': out += std::to_string(globalCounters.sum(STAT_PASSES)); break;
            case 'o':
                out += formatStampNumber(globalCounters.sum(STAT_PRIMITIVES_INSTANCED));
                break;
            case 'r': {
                const std::uint64_t tracingMs =
                    std::uint64_t(globalCounters.phaseMs(PHASE_LIGHT_PRECOMPUTATION)) +
                    globalCounters.phaseMs(PHASE_SECONDARY_GI) +
                    globalCounters.phaseMs(PHASE_PRIMARY_GI) +
                    globalCounters.phaseMs(PHASE_RENDERING);
                const float perSecond =
                    float(globalCounters.sum(STAT_RAYS)) * 1000.f / float(tracingMs + 1);
                out += formatStampNumber(std::uint64_t(perSecond));
                break;
            }
            default: return "---ERROR IN RENDER STAMP FORMAT!---";
        }
    }
    return out;
}
