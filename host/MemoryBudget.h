#pragma once

#include <unistd.h>

/// The memory the host lets one allocation of a frame or a scene ask for: the machine's physical
/// memory. Beyond it the system would swap for hours or kill the process, so a size read from an
/// input (an image resolution, a texture's declared size) is refused before it is allocated.
/// Zero when the system does not say.
inline double memoryBudgetBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0.0;
}
