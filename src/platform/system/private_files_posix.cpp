#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <link.h>
#include <sys/sendfile.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/system/private_files.h"

namespace corvane::platform {
namespace {

std::string Reason(const std::string& path) { return path + ": " + std::strerror(errno); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A folder of the current user that nobody else can enter or change.
bool OwnPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

#ifdef __linux__
// Where `bytes` lie in the running executable's file, when they lie wholly in
// a read-only part of its image read from that file (as constant data linked
// into it does).
std::optional<off_t> OffsetInExecutableFile(std::span<const std::uint8_t> bytes) {
    struct Search {
        std::uintptr_t begin;
        std::uintptr_t end;
        std::optional<off_t> offset;
    };
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    Search search{begin, begin + bytes.size(), std::nullopt};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // Only what the program cannot have changed since: its
                // read-only segments.
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (s.begin >= start && s.end <= start + segment.p_filesz) {
                    s.offset = static_cast<off_t>(segment.p_offset + (s.begin - start));
                }
            }
            return 1;  // the first object is the executable itself
        },
        &search);
    return search.offset;
}

// Copies `bytes`, which lie in the running executable's image, from the
// executable's file to `fd` inside the system: the pages are neither read
// nor kept in this process (writing the transport libraries at start touched
// 400 KiB of them). How many were copied; 0 when they do not lie in the
// image or the system cannot copy so, and the caller writes them.
std::size_t CopyFromExecutableFile(int fd, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    const std::optional<off_t> offset = OffsetInExecutableFile(bytes);
    if (!offset) return 0;
    const int image = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);  // the running file, even if replaced since
    if (image < 0) return 0;
    off_t at = *offset;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::sendfile(fd, image, &at, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(image);
    return done;
}
#else
std::size_t CopyFromExecutableFile(int, std::span<const std::uint8_t>) { return 0; }
#endif

// Writes all of `bytes` to the new file `name` made exclusively in the
// folder `dirFd`; the file goes again when that fails.
bool WriteNewFileAt(int dirFd, const std::string& name, const std::string& shownPath,
                    std::span<const std::uint8_t> bytes, std::string* error) {
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = Reason(shownPath);
        return false;
    }
    // What the system does not copy from the executable's file is written
    // from memory (from where the copy stopped: the file's position moved
    // with it).
    std::size_t done = CopyFromExecutableFile(fd, bytes);
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            if (error) *error = Reason(shownPath);
            ::close(fd);
            ::unlinkat(dirFd, name.c_str(), 0);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        if (error) *error = Reason(shownPath);
        ::unlinkat(dirFd, name.c_str(), 0);
        return false;
    }
    return true;
}

bool LeftoverName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// Empties and removes the folder `name` of `parentFd` when it is a leftover.
bool RemoveLeftover(int parentFd, const std::string& name) {
    struct stat before{};
    if (::fstatat(parentFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !OwnPrivateFolder(before)) return false;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened{};
    // Held by a running program (or not the folder looked at): left alone.
    if (::fstat(fd, &opened) != 0 || !SameFile(before, opened) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    bool onlyFiles = true;
    if (DIR* entries = ::fdopendir(::dup(fd))) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") names.push_back(child);
        }
        ::closedir(entries);
        for (const std::string& child : names) {
            struct stat info{};
            if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
                ::unlinkat(fd, child.c_str(), 0);  // a link itself, never what it names
            } else {
                onlyFiles = false;
            }
        }
    }
    const bool removed = onlyFiles && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

struct PrivateFolder::Handle {
    int fd = -1;
    struct stat info{};
    std::string loadPrefix;  // "/proc/self/fd/N/" when that reaches the folder
    ~Handle() {
        if (fd >= 0) ::close(fd);  // also lets go of the lock
    }
};

PrivateFolder::PrivateFolder(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

std::unique_ptr<PrivateFolder> PrivateFolder::Create(const std::string& parent, const std::string& prefix,
                                                     std::string* error) {
    std::string base = parent;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = base + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
            if (error) *error = Reason(base);
            return nullptr;
        }
        auto handle = std::make_unique<Handle>();
        handle->fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle->fd < 0 || ::fstat(handle->fd, &handle->info) != 0 || !OwnPrivateFolder(handle->info) ||
            ::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
            continue;  // taken away before it was held: another name
        }
        // Another run's clean-up may have removed the folder between its
        // making and the lock: it must still be there, under its name.
        struct stat named{};
        if (::fstatat(AT_FDCWD, pattern.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, handle->info)) {
            continue;
        }
        const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(handle->fd);
        struct stat reached{};
        if (::stat(viaDescriptor.c_str(), &reached) == 0 && SameFile(reached, handle->info)) {
            handle->loadPrefix = viaDescriptor + '/';
        }
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(pattern + '/', std::move(handle)));
    }
    if (error) *error = base + ": the new folder was taken away each time";
    return nullptr;
}

PrivateFolder::~PrivateFolder() {
    if (keepOnDisk_) return;
    for (const std::string& name : files_) ::unlinkat(handle_->fd, name.c_str(), 0);
    std::string path = path_;
    path.pop_back();
    struct stat named{};
    if (::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, handle_->info)) {
        ::rmdir(path.c_str());
    }
}

std::string PrivateFolder::LoadPath(const std::string& name) const {
    return (handle_->loadPrefix.empty() ? path_ : handle_->loadPrefix) + name;
}

bool PrivateFolder::WriteNewFile(const std::string& name, std::span<const std::uint8_t> bytes, std::string* error) {
    if (!WriteNewFileAt(handle_->fd, name, path_ + name, bytes, error)) return false;
    files_.push_back(name);
    return true;
}

int RemoveLeftoverFolders(const std::string& parent, const std::string& prefix) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return 0;
    std::vector<std::string> candidates;
    if (DIR* entries = ::fdopendir(::dup(parentFd))) {
        while (const dirent* entry = ::readdir(entries)) {
            if (LeftoverName(entry->d_name, prefix)) candidates.emplace_back(entry->d_name);
        }
        ::closedir(entries);
    }
    int removed = 0;
    for (const std::string& name : candidates) removed += RemoveLeftover(parentFd, name) ? 1 : 0;
    ::close(parentFd);
    return removed;
}

bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    return WriteNewFileAt(AT_FDCWD, path, path, bytes, error);
}

std::optional<std::string> FolderOpenToOthers(const std::string& folder) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;  // its making fails with its own reason
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return std::string("it belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        return std::string("other users can write in it and it has no sticky bit");
    }
    return std::nullopt;
}

bool CreatePrivateFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return false;
    // The missing ones, from the outermost on.
    std::vector<std::string> missing;
    for (std::string at = folder; !at.empty() && ::access(at.c_str(), F_OK) != 0;) {
        missing.push_back(at);
        const std::size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        at.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) ::chmod(it->c_str(), 0700);  // the umask may have taken bits away
    }
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) ::chmod(folder.c_str(), info.st_mode & 0700);
    return true;
}

bool ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error,
                         unsigned mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        if (error) *error = Reason(path);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && (mode == 0600 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error) *error = Reason(path);
        ::unlink(temp.c_str());
    }
    return ok;
}

std::FILE* OpenPrivateFile(const std::string& path, bool truncate) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND),
                          0600);
    if (fd < 0) return nullptr;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, truncate ? "w" : "a");
    if (file == nullptr) ::close(fd);
    return file;
}

bool AppendToPrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = Reason(path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        if (error) *error = path + ": not a file of the user's own";
        ::close(fd);
        return false;
    }
    // One write: a second one could land after another process's line.
    ssize_t written = -1;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool whole = written >= 0 && static_cast<std::size_t>(written) == bytes.size();
    if (!whole && error) *error = written < 0 ? Reason(path) : path + ": the disk took only part of it";
    return ::close(fd) == 0 && whole;
}

bool FileExists(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

char PathSeparator() { return '/'; }

}  // namespace corvane::platform
