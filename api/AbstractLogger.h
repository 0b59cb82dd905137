#pragma once

#include <string>

#include "core/Object.h"
#include "core/RenderPhase.h"

/// Message kinds a host logger receives with every line.
enum LogKind : int {
    LOG_STATS = 1052,     ///< timings and statistics
    LOG_ERROR = 1053,     ///< errors: a failed render thread, a component left out
    LOG_BANNER = 1054,    ///< the "====RENDER STARTED====" banner
    LOG_PROGRESS = 1057,  ///< renderer progress lines
};

namespace Abstract {

/// The host's log sink. The engine calls it from the host's thread, and during rendering from one
/// worker thread at a time while the host's thread waits.
class RARAZO_API Logger : public Polymorphic {
public:
    /// Closes the current render phase, logs how long it took (kind LOG_STATS) and opens `phase`.
    /// Implemented by the library; hosts inherit it.
    virtual void setRenderPhase(RenderPhase phase);
    /// Fraction of the current pass that is done, in [0, 1]; 0 resets the progress display.
    virtual void progress(float fraction) = 0;
    /// One line of text of the given LogKind.
    virtual void log(const std::string& message, int kind) = 0;
};

}  // namespace Abstract
