/*
 * Builds the data folder's path from the environment first and the user database last, without
 * checking that the folder exists.
 */
#include "platform/system/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::platform {

std::string RoamingAppDataFolder() {
    // An empty or relative XDG_DATA_HOME is passed over.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return data;
    }
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
        home = env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            // pw_dir points into the local buffer, so the text is copied out before that goes.
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    return home + "/.local/share";
}

}  // namespace corvane::platform
