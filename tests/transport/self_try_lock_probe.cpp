#include "transport/self_try_lock_probe.h"

#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(CORVANE_SANITIZED)
#define CORVANE_PROBE_TRY_LOCK 1
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {
std::atomic<int> gSelfTryLocks{0};
}  // namespace

namespace corvane::transport::testing {

#ifdef CORVANE_PROBE_TRY_LOCK
bool SelfTryLockProbeAvailable() { return true; }
#else
bool SelfTryLockProbeAvailable() { return false; }
#endif

int SelfTryLocks() { return gSelfTryLocks.load(); }

}  // namespace corvane::transport::testing

#ifdef CORVANE_PROBE_TRY_LOCK
// Stands in for the C library's function in this program (std::mutex's
// try_lock calls it); glibc keeps the owner's thread id in the mutex.
extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    using TryLock = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<TryLock>(::dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    if (mutex->__data.__owner == static_cast<int>(::gettid())) ++gSelfTryLocks;
    return real(mutex);
}
#endif
