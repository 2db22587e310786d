#include "platform/system/start_heap.h"

namespace corvane::platform {

// The Windows heap commits its memory in large steps already; nothing to do.
void PrepareStartHeap(std::size_t) {}

}  // namespace corvane::platform
