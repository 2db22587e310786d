// The TCP listen done once when the main window is first shown.
#pragma once

namespace corvane::platform {
class SocketApi;
}

namespace corvane::app {

inline constexpr int kListenOncePort = 5005;
inline constexpr int kListenOnceBacklog = 1024;

// Binds a TCP socket to port 5005 on all local addresses, puts it into the
// listening state and closes it at once. Every failure is silent.
void ListenOnce(platform::SocketApi& sockets);

}  // namespace corvane::app
