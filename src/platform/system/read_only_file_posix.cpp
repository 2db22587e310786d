/*
 * Reads a file through a bare descriptor that Open obtains, handle_ holds and the destructor
 * closes. ReadAt gives the position with each call, so reads do not move a shared file offset.
 */
#include "platform/system/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::platform {

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd));
}

ReadOnlyFile::~ReadOnlyFile() { ::close(static_cast<int>(handle_)); }

std::int64_t ReadOnlyFile::Size() const {
    struct stat status {};
    // A pipe or device has no useful st_size, so only a regular file gets a size.
    if (::fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: 10 bytes asked at offset 95 of 100 bring 5, then 0, and the call
        // fails with the buffer partly filled.
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace corvane::platform
