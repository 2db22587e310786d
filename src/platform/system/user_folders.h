// Per-user folders of the operating system.
#pragma once

#include <string>

namespace corvane::platform {

// The user's roaming application-data folder, without a trailing separator:
// CSIDL_APPDATA on Windows; $XDG_DATA_HOME, else $HOME/.local/share on POSIX.
// Empty when it cannot be found.
std::string RoamingAppDataFolder();

}  // namespace corvane::platform
