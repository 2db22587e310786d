// The calling thread's stack, as text, one frame per line.
#pragma once

#include <string>

namespace corvane::platform {

// Frames below the caller's `skip` innermost ones, symbolised where the
// executable's symbols allow it.
std::string CurrentStackTrace(int skip = 0);

}  // namespace corvane::platform
