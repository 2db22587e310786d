// Small per-thread services of the operating system used by the transport
// libraries.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::platform {

// Sets the calling thread's system error value: SetLastError on Windows,
// errno on POSIX. The libraries use Windows numbers (6 invalid handle, 998
// invalid access) on both.
void SetThreadErrorValue(std::uint32_t value);

// Reads back the calling thread's system error value (GetLastError / errno).
std::uint32_t GetThreadErrorValue();

// Names the calling thread for debuggers. Best effort; may be cut short.
void SetCurrentThreadName(const std::string& name);

// Handles the window messages waiting for the calling thread, so that a
// window-owning caller stays responsive during a long wait. Nothing on
// platforms without a per-thread message queue.
void ProcessCallerMessages();

}  // namespace corvane::platform
