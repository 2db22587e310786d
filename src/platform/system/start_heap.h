// Memory the program's start will use, made ready in one go.
#pragma once

#include <cstddef>

namespace corvane::platform {

// Makes about `bytes` of the heap ready for the allocations that follow, so
// that the start does not stop at each new page for the system to supply
// it. Where every first touch of a page is a trap into the system (costly
// in a virtual machine), one request for all of them saves most of that.
// The memory stays with the heap's free blocks for the allocations that
// follow. Best effort: where the system cannot do it, or for less than
// 64 KiB, nothing changes.
// Call it once, early, from the main thread.
void PrepareStartHeap(std::size_t bytes);

}  // namespace corvane::platform
