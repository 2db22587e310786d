/*
 * Reads a file through a Win32 handle kept as an integer in handle_, from Open until the
 * destructor closes it. ReadAt sends its position with each request, so a call does not depend on
 * where the last one ended.
 */
#include "platform/system/read_only_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/system/win_text.h"

namespace corvane::platform {

namespace {
HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
    // Others may rename or delete the file while it is open here, but cannot open it for writing.
    const HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(reinterpret_cast<std::intptr_t>(file)));
}

ReadOnlyFile::~ReadOnlyFile() { ::CloseHandle(AsHandle(handle_)); }

std::int64_t ReadOnlyFile::Size() const {
    LARGE_INTEGER size{};
    if (::GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK || !::GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return size.QuadPart;
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        OVERLAPPED at{};
        // The 64-bit offset travels in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile counts in a DWORD, which a larger size_t would overflow; 3 GiB takes three full
        // requests of 1 GiB.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(AsHandle(handle_), bytes, wanted, &n, &at) || n == 0) return false;
        bytes += n;
        offset += n;
        size -= n;
    }
    return true;
}

}  // namespace corvane::platform
