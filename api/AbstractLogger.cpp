#include "api/AbstractLogger.h"

#include <sstream>

#include "core/Exception.h"
#include "core/StatCounters.h"

namespace {

const char* phaseText(RenderPhase phase) {
    switch (phase) {
        case PHASE_SCENE_PARSING: return "Scene parsing";
        case PHASE_STRUCTURE_BUILDING: return "Structure building";
        case PHASE_LIGHT_PRECOMPUTATION: return "Precomputing light distribution";
        // Both GI precomputations report under one name: to the user they are one phase.
        case PHASE_SECONDARY_GI:
        case PHASE_PRIMARY_GI: return "Computing primary GI";
        case PHASE_RENDERING: return "Rendering";
        case PHASE_CLEANING_UP: return "Cleaning up";
        default: Exception::todoAt("api/AbstractLogger", 36);
    }
}

}  // namespace

namespace Abstract {

void Logger::setRenderPhase(RenderPhase phase) {
    if (phase < PHASE_IDLE || phase >= PHASE_COUNT) Exception::todoAt("api/AbstractLogger", 36);
    const RenderPhase closed = globalCounters.switchPhase(phase);
    if (closed == PHASE_IDLE) return;
    std::ostringstream text;
    text << phaseText(closed) << " took " << double(globalCounters.phaseTimeMs[closed]) * 0.001
         << " seconds";
    log(text.str(), LOG_STATS);
}

}  // namespace Abstract
