// flock() on "<temp>/<name>-<uid>.lock": one lock per user, as a Windows
// mutex name is per session. Each acquisition opens its own descriptor, so
// the lock also orders threads of one process, not only processes.
#include "platform/system/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <string>
#include <thread>

namespace corvane::platform {
namespace {

class FileLock final : public NamedMutexLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() override {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

std::unique_ptr<NamedMutexLock> AcquireNamedMutex(const std::string& name, int timeoutMs) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return nullptr;
    const std::string path = (folder / (name + "-" + std::to_string(::getuid()) + ".lock")).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<FileLock>(fd);
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    return nullptr;
}

}  // namespace corvane::platform
