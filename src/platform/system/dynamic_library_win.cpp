/*
 * Loads a DLL, keeps its module handle in a WinLibrary and looks up exports by name. Failure gives
 * null and, if asked for, the Windows error number as text.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/dynamic_library.h"
#include "platform/system/win_text.h"

namespace corvane::platform {
namespace {

// Owns the module: destroying the object releases it, so addresses from Symbol must not be used
// afterwards.
class WinLibrary final : public DynamicLibrary {
public:
    explicit WinLibrary(HMODULE module) : module_(module) {}
    ~WinLibrary() override { ::FreeLibrary(module_); }
    void* Symbol(const char* name) const override {
        // GetProcAddress returns a function pointer, hence the cast; callers cast back to the
        // function's real type.
        return reinterpret_cast<void*>(::GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& path, std::string* error) {
    // The full path only: no search of the application's or system's folders.
    HMODULE module = ::LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        if (error) *error = "LoadLibrary failed with error " + std::to_string(::GetLastError());
        return nullptr;
    }
    return std::make_unique<WinLibrary>(module);
}

const char* DynamicLibrarySuffix() { return ".dll"; }

}  // namespace corvane::platform
