// The calling thread's stack, as text, one frame per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::platform {

// Frames below the caller's `skip` innermost ones, symbolised where the
// executable's symbols allow it.
std::string CurrentStackTrace(int skip = 0);

// The return addresses of the frames below the caller's `skip` innermost
// ones, innermost first. Cheap: no symbol is looked up. Within one run the
// same call path gives the same addresses.
std::vector<std::uintptr_t> CaptureStack(int skip = 0);

// Captured frames as text, as CurrentStackTrace writes them.
std::string FormatStack(const std::vector<std::uintptr_t>& frames);

}  // namespace corvane::platform
