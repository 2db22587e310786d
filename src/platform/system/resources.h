// Raw data that the executable carries inside itself.
#pragma once

#include <cstdint>
#include <span>

namespace corvane::platform {

// The bytes of the raw-data resource `name` ("DLLV1", "DLLV2") of the running
// executable; empty when it carries none of that name. On Windows these are
// RCDATA resources; elsewhere, data linked into the executable.
std::span<const std::uint8_t> FindRawResource(const char* name);

// Tells the system that the resource's bytes are not needed for now: the
// memory pages that lie wholly inside them leave the process's resident set
// (its working set on Windows); they are read again from the executable if
// used later. For a resource used once at start, such as the libraries
// written out.
void ReleaseRawResource(std::span<const std::uint8_t> bytes);

}  // namespace corvane::platform
