#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>

#include <random>

#include "platform/system/private_files.h"
#include "platform/system/win_text.h"

namespace corvane::platform {

std::optional<std::string> CreatePrivateFolder(const std::string& parent, const std::string& prefix) {
    std::string base = parent;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
    // Owner (and the system) full access, nothing inherited, nobody else.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)",
                                                                SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    std::random_device random;
    std::optional<std::string> created;
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        const std::string path = base + prefix + std::to_string(random());
        if (::CreateDirectoryW(Utf8ToWide(path).c_str(), &attributes)) created = path + '\\';
        else if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ::LocalFree(descriptor);
    return created;
}

bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = path + ": error " + std::to_string(::GetLastError());
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ::CloseHandle(file) && ok;
    if (!ok) {
        if (error) *error = path + ": error " + std::to_string(::GetLastError());
        ::DeleteFileW(Utf8ToWide(path).c_str());
    }
    return ok;
}

bool FileExists(const std::string& path) {
    return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFileAt(const std::string& path) { return ::DeleteFileW(Utf8ToWide(path).c_str()) != 0; }

bool DeleteFolder(const std::string& path) { return ::RemoveDirectoryW(Utf8ToWide(path).c_str()) != 0; }

char PathSeparator() { return '\\'; }

}  // namespace corvane::platform
