/*
 * Takes the user name from the database entry of the real user id, with USER as the fallback, and
 * the host name from gethostname.
 */
#include "platform/system/user_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::platform {

std::string CurrentUserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    const char* env = std::getenv("USER");
    return env != nullptr ? env : "";
}

std::string LocalHostName() {
    char name[256] = {};
    // The last byte is held back, so the zeroed array stays terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace corvane::platform
