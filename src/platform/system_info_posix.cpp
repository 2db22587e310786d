/*
 * Asks the system for the host name, the user name and a description of the kernel, each with its
 * own answer on failure.
 */
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system_info.h"

namespace corvane::platform {

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string UserName() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        // The entry lies in static storage that a later lookup may overwrite; the returned string
        // is a copy.
        return entry->pw_name;
    }
    const char* env = std::getenv("USER");
    return env != nullptr ? env : "";
}

std::string OperatingSystem() {
    utsname info{};
    if (uname(&info) != 0) return "POSIX";
    // Gives text such as "Linux 5.14.0 x86_64".
    return std::string(info.sysname) + " " + info.release + " " + info.machine;
}

}  // namespace corvane::platform
