/*
 * Waits on a named kernel mutex and hands back an object whose destructor gives it up.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/named_mutex.h"

namespace corvane::platform {
namespace {

class Win32MutexLock final : public NamedMutexLock {
public:
    explicit Win32MutexLock(HANDLE mutex) : mutex_(mutex) {}
    // Windows lets only the owning thread release a mutex, so the lock must be destroyed on the
    // thread that acquired it.
    ~Win32MutexLock() override {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    Win32MutexLock(const Win32MutexLock&) = delete;
    Win32MutexLock& operator=(const Win32MutexLock&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace

std::unique_ptr<NamedMutexLock> AcquireNamedMutex(const std::string& name, const std::string& /*folder*/,
                                                  int timeoutMs) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return nullptr;
    // A negative timeout becomes 0, a single try; cast unchecked, -1 would be INFINITE and wait
    // forever.
    const DWORD wait = WaitForSingleObject(mutex, timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs));
    // An abandoned mutex is owned by the caller all the same.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return std::make_unique<Win32MutexLock>(mutex);
    CloseHandle(mutex);
    return nullptr;
}

}  // namespace corvane::platform
