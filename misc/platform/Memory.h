#pragma once

#include <cstddef>

#include "core/Export.h"
#include "utils/adt/Stack.h"

/// Memory advice to the operating system for the engine's few very large arrays.
namespace Platform {

/// The machine's physical memory in bytes; 0 when the system does not say. An array sized by a
/// setting or an input beyond it would swap for hours or get the process killed, so such sizes
/// are refused against it before anything is allocated.
RARAZO_API double physicalMemoryBytes();

/// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
/// (transparent huge pages, honoured in the "always" and "madvise" modes). Meant for a large
/// array that is about to be filled: its first touch then costs one page fault per 2 MiB instead
/// of one per 4 KiB, which on virtual machines is most of the time spent filling it. Does nothing
/// for arrays below a few MiB or where the system offers no such advice.
RARAZO_API void adviseHugePages(void* data, std::size_t bytes);

/// Reserves room for `count` elements in `stack` and advises huge pages for it (see above).
template <class T, class IndexT>
void reserveLarge(Rarazo::Stack<T, IndexT>& stack, IndexT count) {
    stack.reserve(count);
    adviseHugePages(stack.data(), std::size_t(stack.capacity()) * sizeof(T));
}

}  // namespace Platform
