// Loads a transport library the way the application does: dlopen, then every
// entry point by name through dlsym (LoadLibrary and GetProcAddress on
// Windows).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process_env.h"
#include "transport/ethernet_api.h"

namespace corvane::transport::testing {

// Owns the module handle for its whole life. The constructor either fills every entry point or
// throws, so tests can call the members without null checks. The pointers lead into the loaded
// module and must not be called once this object is gone.
class LibraryLoader {
public:
    explicit LibraryLoader(const std::string& path) {
#ifdef _WIN32
        module_ = ::LoadLibraryA(path.c_str());
        if (module_ == nullptr) {
            throw std::runtime_error("LoadLibrary failed: error " + std::to_string(::GetLastError()));
        }
#else
        // RTLD_NOW makes an unresolved symbol fail here instead of at its first call. RTLD_LOCAL
        // keeps the library's symbols from serving libraries loaded later, which matters when a
        // second copy is loaded.
        module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
#endif
        Resolve(GetDLLVersion, "_EthernetGetDLLVersion");
        Resolve(Open, "EthernetOpen");
        Resolve(OpenLogin, "EthernetOpenLogin");
        Resolve(Close, "EthernetClose");
        Resolve(Write, "EthernetWrite");
        Resolve(Read, "EthernetRead");
        Resolve(Flush, "EthernetFlush");
        Resolve(SetPortType, "EthernetSetPortType");
        Resolve(LastError, "EthernetLastError");
        Resolve(ReceiveCallback, "EthernetReceiveCallback");
    }
#ifdef _WIN32
    ~LibraryLoader() { ::FreeLibrary(module_); }
#else
    ~LibraryLoader() { ::dlclose(module_); }
#endif
    // A copy would release the same module handle a second time.
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    // Convenience wrappers used by most tests.
    bool WriteBytes(std::int32_t handle, const std::vector<std::uint8_t>& bytes, std::uint8_t frameByte = 0) const {
        std::uint32_t written = 0;
        // Only a return of 1 counts as success. The count in `written` is not handed on, so a test
        // that needs it has to call Write itself.
        return Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written, frameByte) == 1;
    }
    // An empty result stands for a failed read as well as for one that delivered nothing; ErrorOf
    // can be asked for more.
    std::vector<std::uint8_t> ReadAvailable(std::int32_t handle, std::uint32_t size = 4096) const {
        std::vector<std::uint8_t> buffer(size);
        std::uint32_t got = 0;
        if (Read(handle, buffer.data(), size, &got) != 1) return {};
        buffer.resize(got);
        return buffer;
    }
    struct ErrorText {
        std::int32_t result = 0;
        std::string text;
        // A start value that shows whether the call stored a code; the "untouched" text in ErrorOf
        // does the same for the buffer.
        std::int32_t code = -99;
    };
    ErrorText ErrorOf(std::int32_t handle) const {
        ErrorText error;
        char buffer[100] = "untouched";
        error.result = LastError(handle, buffer, sizeof buffer, &error.code);
        error.text = buffer;
        return error;
    }

    EthernetGetDLLVersionProc GetDLLVersion = nullptr;
    EthernetOpenProc Open = nullptr;
    EthernetOpenLoginProc OpenLogin = nullptr;
    EthernetCloseProc Close = nullptr;
    EthernetWriteProc Write = nullptr;
    EthernetReadProc Read = nullptr;
    EthernetFlushProc Flush = nullptr;
    EthernetSetPortTypeProc SetPortType = nullptr;
    EthernetLastErrorProc LastError = nullptr;
    EthernetReceiveCallbackProc ReceiveCallback = nullptr;

private:
    // `Proc` is deduced from the member passed in, so the cast follows that member's declared
    // type. The name must match the export exactly, including the leading underscore of the
    // version function.
    template <typename Proc>
    void Resolve(Proc& proc, const char* name) {
#ifdef _WIN32
        proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
#else
        proc = reinterpret_cast<Proc>(::dlsym(module_, name));
#endif
        if (proc == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    }

#ifdef _WIN32
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
};

// A private copy of a library file, so that it can be loaded a second time in
// one process with other settings in the environment.
inline std::string CopyOfLibrary(const std::string& path, const std::string& tag) {
    // Process id and tag keep parallel test runs and different uses apart: tag "aes" in process 42
    // for a ".so" file gives "corvane-aes-42.so". The same tag used again in one process names the
    // same file.
    const auto target = std::filesystem::temp_directory_path() /
                        ("corvane-" + tag + "-" + std::to_string(corvane::testing::ProcessId()) +
                         std::filesystem::path(path).extension().string());
    // Overwriting replaces a copy left by an earlier process with the same id. The new file is not
    // removed here.
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

}  // namespace corvane::transport::testing
