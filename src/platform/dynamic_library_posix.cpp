/*
 * Loads a shared library with dlopen() and hands the handle to an object whose destructor closes
 * it, so an address got from Symbol() must not be used once that object is gone.
 */
#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace corvane::platform {
namespace {

class PosixLibrary final : public DynamicLibrary {
public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    ~PosixLibrary() override { ::dlclose(handle_); }
    void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }

private:
    void* handle_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& path, std::string* error) {
    // A path without a slash would send dlopen searching the system's folders.
    const std::string explicitPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here, not at some later call; RTLD_LOCAL keeps the
    // library's symbols out of the lookup for libraries loaded after it.
    void* handle = ::dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) {
            const char* reason = ::dlerror();
            *error = reason ? reason : "cannot load";
        }
        return nullptr;
    }
    return std::make_unique<PosixLibrary>(handle);
}

const char* DynamicLibrarySuffix() { return ".so"; }

}  // namespace corvane::platform
