// Raw data that the executable carries inside itself.
#pragma once

#include <cstdint>
#include <span>

namespace corvane::platform {

// The bytes of the raw-data resource `name` ("DLLV1", "DLLV2") of the running
// executable; empty when it carries none of that name. On Windows these are
// RCDATA resources; elsewhere, data linked into the executable.
std::span<const std::uint8_t> FindRawResource(const char* name);

}  // namespace corvane::platform
