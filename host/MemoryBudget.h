#pragma once

#include "misc/platform/Memory.h"

/// The memory the host lets one allocation of a frame or a scene ask for: the machine's physical
/// memory. Beyond it the system would swap for hours or kill the process, so a size read from an
/// input (an image resolution, a texture's declared size) is refused before it is allocated.
/// Zero when the system does not say.
inline double memoryBudgetBytes() { return Platform::physicalMemoryBytes(); }

namespace Abstract {
class Settings;
}

/// Refuses, before anything is allocated, a frame buffer of the settings' resolution with
/// `passCount` render passes (and, with `exactSums`, a share's exact sums) that would need more
/// than `memoryBudgetBytes`: Exception::IllegalSettings naming the size.
void checkFrameBufferMemory(const Abstract::Settings& settings, int passCount, bool exactSums);
