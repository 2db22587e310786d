// Counts every try-lock of a mutex that the calling thread itself holds:
// undefined behaviour for std::mutex, which glibc happens to answer with
// EBUSY. Works where the test program can stand in for pthread_mutex_trylock
// (glibc, without a sanitizer, which brings its own); elsewhere Available()
// is false and the count stays 0.
#pragma once

namespace corvane::transport::testing {

bool SelfTryLockProbeAvailable();
int SelfTryLocks();

}  // namespace corvane::transport::testing
