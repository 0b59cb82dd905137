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

/// Asks the processor to bring the cache line holding `address` into every cache level, for an
/// access that comes later. Written as an instruction the compiler must keep: GCC deletes loops
/// whose only effect is __builtin_prefetch, as it may delete any loop without side effects.
inline void prefetch(const void* address) {
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
}

}  // namespace Platform
