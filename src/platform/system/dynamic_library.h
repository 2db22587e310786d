// Loading a dynamic library at run time and resolving its functions by name.
#pragma once

#include <memory>
#include <string>

namespace corvane::platform {

class DynamicLibrary {
public:
    virtual ~DynamicLibrary() = default;  // unloads the library
    // The address of an exported function, or null.
    virtual void* Symbol(const char* name) const = 0;
};

// Loads the library file at `path` (UTF-8); null when it cannot be loaded,
// with the system's reason in `error` when given. On POSIX a file that
// another user could have written (not the user's or the administrator's
// own, or writable by others) is refused, and so is an ELF file cut short.
std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& path, std::string* error = nullptr);

// The file name suffix of dynamic libraries: ".dll" or ".so".
const char* DynamicLibrarySuffix();

}  // namespace corvane::platform
