#pragma once

#include "core/Export.h"
#include "core/StatCounters.h"

namespace Abstract {
class Logger;
}

/// Engine-wide statistics: the counters and phase clock of `StatCounters`, one block per
/// processor, and the end-of-render reports.
class Stats : public StatCounters {
public:
    /// One block per processor, as many as the worker pool has threads.
    Stats();

    /// Logs the end-of-render table (kind LOG_STATS) for the given GI solver codes
    /// (`secondarySolver` 0 when the primary solver serves as secondary too) and importance
    /// solver code.
    void report(Abstract::Logger& logger, int primarySolver, int secondarySolver,
                int importanceSolver) const;
    /// "Rays/s: " and "Samples/s: " lines.
    void reportSpeed(Abstract::Logger& logger) const;
};

RARAZO_API extern Stats globalStats;
