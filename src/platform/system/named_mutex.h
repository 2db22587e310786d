// A mutex that orders work across processes, found by name: a named Win32
// mutex on Windows, an advisory lock on a file on POSIX.
#pragma once

#include <memory>
#include <string>

namespace corvane::platform {

class NamedMutexLock {
public:
    virtual ~NamedMutexLock() = default;  // releases the mutex
};

// Opens or creates the mutex `name` and waits for it at most `timeoutMs`.
// Returns the held lock, or nothing when it could not be obtained in time.
//
// On POSIX the lock is `flock` on "<folder>/<name>.lock"; `folder` must be
// one that only the user can write (the lock orders that user's processes).
// A lock file that is not a regular file owned by the user (a link, or a file
// another user planted) is refused at once, without waiting. On Windows
// `folder` is not used: the mutex is a kernel object of the session.
std::unique_ptr<NamedMutexLock> AcquireNamedMutex(const std::string& name, const std::string& folder, int timeoutMs);

}  // namespace corvane::platform
