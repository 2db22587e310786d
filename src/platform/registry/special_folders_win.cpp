/*
 * Asks the shell for the application-data folders and the system for the temporary one, then
 * converts the UTF-16 answers to UTF-8. A failed call gives an empty string.
 */
#include <windows.h>
#include <shlobj.h>

#include "platform/registry/registry.h"
#include "platform/registry/special_folders_common.h"

namespace corvane::platform {
namespace {

std::string FromWide(const wchar_t* text) {
    // Both character types are 16 bits wide on Windows; the text must be null-terminated.
    const std::u16string wide(reinterpret_cast<const char16_t*>(text));
    return Utf16ToUtf8(wide);
}

class WindowsFolders final : public detail::FoldersBase {
public:
    std::string SpecialFolder(SpecialFolderId id) override {
        const int csidl = id == SpecialFolderId::UserAppData ? CSIDL_APPDATA : CSIDL_COMMON_APPDATA;
        wchar_t path[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
        return FromWide(path);
    }

    std::string TempPath() override {
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, path);
        // Zero means failure; a length beyond the buffer is the size needed, with no path
        // delivered.
        if (length == 0 || length > MAX_PATH) return {};
        return FromWide(path);  // ends with a backslash
    }
};

}  // namespace

std::unique_ptr<Folders> CreateSystemFolders() { return std::make_unique<WindowsFolders>(); }

}  // namespace corvane::platform
