#pragma once

#include <string>

#include "core/Export.h"

/// What the engine needs to know about the machine it runs on.
namespace Platform {

/// Logical processors available to this process (at least 1).
RARAZO_API int processorCount();

/// The processor's marketing name ("model name" of /proc/cpuinfo), runs of blanks collapsed to
/// one and surrounding blanks removed; "Unknown processor" when the system does not say.
RARAZO_API std::string processorName();

/// Parses the text of a cpuinfo file for its first "model name" (exposed for tests).
std::string processorNameFromCpuinfo(const std::string& cpuinfo);

/// Switches the calling thread's SSE unit to flush denormal results to zero and treat denormal
/// inputs as zero. Denormals are slower by two orders of magnitude on most cores and carry no
/// visible energy, so every rendering thread runs in this mode.
void flushDenormals();

}  // namespace Platform
