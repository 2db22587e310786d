#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system/private_files.h"

namespace corvane::platform {

std::optional<std::string> CreatePrivateFolder(const std::string& parent, const std::string& prefix) {
    std::string base = parent;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    std::vector<char> pattern(base.begin(), base.end());
    for (const char c : prefix + "XXXXXX") pattern.push_back(c);
    pattern.push_back('\0');
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // mode 0700
    return std::string(pattern.data()) + '/';
}

bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

char PathSeparator() { return '/'; }

}  // namespace corvane::platform
