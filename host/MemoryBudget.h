#pragma once

#include "misc/platform/Memory.h"

/// The memory the host lets one allocation of a frame or a scene ask for: the machine's physical
/// memory. Beyond it the system would swap for hours or kill the process, so a size read from an
/// input (an image resolution, a texture's declared size) is refused before it is allocated.
/// Zero when the system does not say.
inline double memoryBudgetBytes() { return Platform::physicalMemoryBytes(); }
