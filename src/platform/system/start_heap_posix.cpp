#include "platform/system/start_heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace corvane::platform {
namespace {

// The blocks kept above the prepared ones, each holding the one before it:
// held for the run, never lost (a leak checker sees them from here; volatile,
// so that the compiler keeps a variable that nothing reads).
void* volatile gFences = nullptr;

}  // namespace

void PrepareStartHeap(std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Blocks below the allocator's large-block threshold (128 KiB) come
    // from the heap, one after another. The highest stays allocated for the
    // run (one page of it touched at most): it keeps the others, once
    // freed, off the heap's top, where the allocator would hand them back
    // to the system instead of to the allocations that follow.
    constexpr std::size_t kBlock = 64 * 1024;
    if (bytes < kBlock) return;
    std::array<char*, 33> blocks{};
    const std::size_t count = std::min(blocks.size() - 1, bytes / kBlock) + 1;
    for (std::size_t i = 0; i < count; ++i) blocks[i] = static_cast<char*>(std::malloc(kBlock));
    std::sort(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(count), std::less<char*>());
    if (blocks[0] == nullptr) {  // the heap is out already: give back what came
        for (std::size_t i = 0; i < count; ++i) std::free(blocks[i]);
        return;
    }
    const std::size_t ready = count - 1;  // blocks[ready], the highest, is the fence
    void* const previous = gFences;
    std::memcpy(blocks[ready], &previous, sizeof previous);
    gFences = blocks[ready];

    // The whole pages of each run of neighbouring blocks, in one request per
    // run (Linux 5.14 on; an older kernel refuses it, and the pages then come
    // one by one as before). The allocator's headers between the blocks are
    // heap memory too.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto populate = [page](std::uintptr_t from, std::uintptr_t to) {
        const std::uintptr_t first = (from + page - 1) & ~(page - 1);
        const std::uintptr_t end = to & ~(page - 1);
        if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    };
    std::uintptr_t runFrom = 0;
    std::uintptr_t runTo = 0;
    for (std::size_t i = 0; i < ready; ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(blocks[i]);
        if (runTo != 0 && at - runTo < page) {
            runTo = at + kBlock;
            continue;
        }
        if (runTo != 0) populate(runFrom, runTo);
        runFrom = at;
        runTo = at + kBlock;
    }
    if (runTo != 0) populate(runFrom, runTo);
    for (std::size_t i = 0; i < ready; ++i) std::free(blocks[i]);
#else
    (void)bytes;
#endif
}

}  // namespace corvane::platform
