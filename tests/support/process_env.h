// The few process services the tests need that POSIX and Windows spell
// differently: environment variables and the process number.
#pragma once

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace corvane::testing {

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");  // an empty value removes the variable
#else
    ::unsetenv(name);
#endif
}

inline int ProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// The file that a POSIX named mutex leaves in its folder (nothing on
// Windows, where the mutex is a kernel object); empty when there is none.
inline std::string NamedMutexLockFileName(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return {};
#else
    return name + ".lock";
#endif
}

}  // namespace corvane::testing
