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

}  // namespace corvane::platform
