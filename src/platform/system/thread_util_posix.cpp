/*
 * Keeps the thread's error value in errno and names threads through pthread; there is no message
 * queue to serve.
 */
#include "platform/system/thread_util.h"

#include <pthread.h>

#include <cerrno>

namespace corvane::platform {

void SetThreadErrorValue(std::uint32_t value) { errno = static_cast<int>(value); }

std::uint32_t GetThreadErrorValue() { return static_cast<std::uint32_t>(errno); }

// Both length limits count bytes, so the cut may split a multi-byte character.
void SetCurrentThreadName(const std::string& name) {
#if defined(__APPLE__)
    pthread_setname_np(name.substr(0, 63).c_str());
#else
    // Linux keeps at most 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

void ProcessCallerMessages() {}

}  // namespace corvane::platform
