#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/resources.h"

namespace corvane::platform {

std::span<const std::uint8_t> FindRawResource(const char* name) {
    HRSRC resource = ::FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (resource == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(nullptr, resource);
    if (loaded == nullptr) return {};
    const void* data = ::LockResource(loaded);
    const DWORD size = ::SizeofResource(nullptr, resource);
    if (data == nullptr) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

void ReleaseRawResource(std::span<const std::uint8_t> bytes) {
    // VirtualUnlock on pages that are not locked takes them out of the
    // working set (it then reports ERROR_NOT_LOCKED); the image's pages come
    // back from the file when used again.
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    const auto page = static_cast<std::uintptr_t>(info.dwPageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes.size()) & ~(page - 1);
    if (last > first) ::VirtualUnlock(reinterpret_cast<void*>(first), last - first);
}

}  // namespace corvane::platform
