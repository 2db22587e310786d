// A mutex that orders work across processes, found by name: a named Win32
// mutex on Windows, an advisory lock on a file in the temporary folder on
// POSIX.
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
std::unique_ptr<NamedMutexLock> AcquireNamedMutex(const std::string& name, int timeoutMs);

}  // namespace corvane::platform
