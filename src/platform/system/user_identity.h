// Who runs the program and on which computer, as the system names them.
#pragma once

#include <string>

namespace corvane::platform {

// The name the current user logged in with; empty when the system cannot tell.
std::string CurrentUserName();
// The computer's name on its network; empty when the system cannot tell.
std::string LocalHostName();

}  // namespace corvane::platform
