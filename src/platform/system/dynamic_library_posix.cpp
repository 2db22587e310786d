#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/system/dynamic_library.h"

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

bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

template <typename Ehdr, typename Phdr>
bool LoadSegmentsFit(int fd, std::uint64_t fileSize) {
    Ehdr header{};
    if (!ReadAt(fd, &header, sizeof header, 0)) return false;
    if (header.e_phentsize != sizeof(Phdr)) return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr segment{};
        if (!ReadAt(fd, &segment, sizeof segment, header.e_phoff + std::uint64_t{i} * sizeof(Phdr))) return false;
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)) {
            return false;
        }
    }
    return true;
}

// Why the file cannot be loaded safely, looked at through one descriptor:
// - it must be a file of the user's own (or the administrator's) that
//   nobody else can write: another user must not be able to put code there;
// - dlopen maps a library's loadable segments without comparing them with
//   the file's length: a file cut short makes the loader touch pages past
//   its end, and the process dies of SIGBUS.
// A file that is no ELF file at all is left to dlopen, which refuses it with
// a message; so is a file that cannot be opened.
std::string Refusal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string refusal;
    struct stat info{};
    unsigned char ident[EI_NIDENT] = {};
    if (::fstat(fd, &info) != 0) {
        refusal = "cannot be examined";
    } else if (!S_ISREG(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0) ||
               (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = "not a file that only its user can change";
    } else if (ReadAt(fd, ident, sizeof ident, 0) && std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        bool cut = false;
        if (ident[EI_CLASS] == ELFCLASS64) cut = !LoadSegmentsFit<Elf64_Ehdr, Elf64_Phdr>(fd, size);
        else if (ident[EI_CLASS] == ELFCLASS32) cut = !LoadSegmentsFit<Elf32_Ehdr, Elf32_Phdr>(fd, size);
        if (cut) refusal = "file too short";
    }
    ::close(fd);
    return refusal;
}

}  // namespace

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& path, std::string* error) {
    // A path without a slash would send dlopen searching the system's folders.
    const std::string explicitPath = path.find('/') == std::string::npos ? "./" + path : path;
    if (const std::string refusal = Refusal(explicitPath); !refusal.empty()) {
        if (error) *error = explicitPath + ": " + refusal;
        return nullptr;
    }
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
