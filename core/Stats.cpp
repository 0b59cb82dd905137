#include "core/Stats.h"

#include <sstream>
#include <string>
#include <thread>

#include "api/AbstractLogger.h"
#include "core/Exception.h"
#include "misc/platform/Processor.h"

Stats globalStats;
StatCounters& globalCounters = globalStats;

namespace {

// Default text-stream formatting (six significant digits), as every report line uses.
template <typename T>
std::string format(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void line(Abstract::Logger& logger, const char* name, const std::string& value) {
    logger.log(std::string(name) + ": " + value, LOG_STATS);
}

// A ratio of counters; an empty divisor (nothing rendered yet) reports 0 instead of NaN.
double ratio(std::uint64_t numerator, std::uint64_t denominator) {
    return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}

}  // namespace

Stats::Stats() {
    resize(Platform::processorCount());
    phaseStart = Clock::now();
}

void Stats::report(Abstract::Logger& logger, int primarySolver, int secondarySolver,
                   int importanceSolver) const {
    const std::uint64_t samples = sum(STAT_SAMPLES);
    const std::uint64_t rays = sum(STAT_RAYS);
    line(logger, "Unique Primitives", format(sum(STAT_UNIQUE_PRIMITIVES)));
    line(logger, "Primitives with instancing", format(sum(STAT_PRIMITIVES_INSTANCED)));
    line(logger, "Materials", format(sum(STAT_MATERIALS)));
    line(logger, "Instances", format(sum(STAT_INSTANCES)));
    line(logger, "Samples", format(samples));
    line(logger, "Avg samples per pixel", format(ratio(samples, sum(STAT_PIXELS))));
    line(logger, "Avg rays per sample", format(ratio(rays, samples)));
    line(logger, "Total rays", format(rays));
    line(logger, "Shadow rays", format(sum(STAT_SHADOW_RAYS)));

    for (int solver : {primarySolver, secondarySolver}) {
        switch (solver) {
            case 0:
            case 1:
            case 4: break;
            case 2: line(logger, "Photons in Photon Map", format(sum(STAT_PHOTONS))); break;
            case 3:
                line(logger, "HDCache records", format(sum(STAT_HD_RECORDS)));
                line(logger, "HDCache records added during viz", format(sum(STAT_HD_RECORDS_VIZ)));
                line(logger, "HDCache intepolations", format(sum(STAT_HD_INTERPOLATIONS)));
                line(logger, "HDCache rejected intepolations", format(sum(STAT_HD_REJECTED)));
                break;
            case 5: {
                const std::uint64_t attempts = sum(STAT_IC_INTERPOLATIONS);
                line(logger, "IC records", format(sum(STAT_IC_RECORDS)));
                line(logger, "IC records added during rendering",
                     format(sum(STAT_IC_RECORDS_ADDED)));
                line(logger, "IC rejected records", format(sum(STAT_IC_REJECTED)));
                line(logger, "IC interpolations attempted", format(attempts));
                line(logger, "IC avg records reported per interpolation",
                     format(ratio(sum(STAT_IC_RECORDS_REPORTED), attempts)));
                line(logger, "IC avg records really used per interpolation",
                     format(ratio(sum(STAT_IC_RECORDS_USED), attempts)));
                break;
            }
            default: Exception::todoAt("core/Stats", 91);
        }
    }

    if (importanceSolver == 0) return;
    if (importanceSolver >= 1 && importanceSolver <= 6) {
        line(logger, "IT records", format(itRecords));
        line(logger, "IT cache kNN", format(ratio(itKnnSum, itInterpolationAttempts)));
        line(logger, "IT rejected %",
             format(ratio(itRejectedInterpolations * 100, itInterpolationAttempts)));
        line(logger, "IT interpolation attempts", format(itInterpolationAttempts));
    } else if (importanceSolver != 7 && importanceSolver != 8) {
        Exception::todoAt("core/Stats", 70);
    }
}

void Stats::reportSpeed(Abstract::Logger& logger) const {
    // +1 ms keeps an instant frame from dividing by zero.
    const double tracingMs = double(phaseMs(PHASE_LIGHT_PRECOMPUTATION)) +
                             phaseMs(PHASE_SECONDARY_GI) + phaseMs(PHASE_PRIMARY_GI) +
                             phaseMs(PHASE_RENDERING) + 1.0;
    logger.log("Rays/s: " + format(double(sum(STAT_RAYS)) * 1000.0 / tracingMs), LOG_STATS);
    logger.log("Samples/s: " +
                   format(double(sum(STAT_SAMPLES)) * 1000.0 / (phaseMs(PHASE_RENDERING) + 1.0)),
               LOG_STATS);
}
