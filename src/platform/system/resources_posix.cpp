#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/system/resources.h"

// Defined by the executable's embedded data (src/main/embedded); weak, so a
// program without it simply has no resources.
extern "C" {
extern const std::uint8_t corvane_resource_DLLV1_begin[] __attribute__((weak));
extern const std::uint8_t corvane_resource_DLLV1_end[] __attribute__((weak));
extern const std::uint8_t corvane_resource_DLLV2_begin[] __attribute__((weak));
extern const std::uint8_t corvane_resource_DLLV2_end[] __attribute__((weak));
}

namespace corvane::platform {

std::span<const std::uint8_t> FindRawResource(const char* name) {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    if (std::strcmp(name, "DLLV1") == 0) {
        begin = corvane_resource_DLLV1_begin;
        end = corvane_resource_DLLV1_end;
    } else if (std::strcmp(name, "DLLV2") == 0) {
        begin = corvane_resource_DLLV2_begin;
        end = corvane_resource_DLLV2_end;
    }
    if (begin == nullptr || end == nullptr || end < begin) return {};
    return {begin, static_cast<std::size_t>(end - begin)};
}

void ReleaseRawResource(std::span<const std::uint8_t> bytes) {
    // The resources lie in the executable's read-only data, mapped from its
    // file and never written: pages dropped here come back from the file.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes.size()) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace corvane::platform
