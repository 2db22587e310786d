// Processing of the window messages that are waiting, so that a long wait on
// the user-interface thread keeps the windows responsive.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace corvane::ports {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles every window message that is waiting, then returns.
    virtual void ProcessMessages() = 0;

    // One wait for either: sleeps until one of `sockets` (native socket
    // handles) is readable or `timeoutMs` has passed, handling each window
    // message as it arrives meanwhile; it also ends as soon as `done` (when
    // given) says so, tested after the messages that woke it. True when it
    // waited so. False, at once and having done nothing, from a pump that
    // cannot wait on sockets and messages together: the caller then sleeps
    // on its sockets itself and handles the messages between its sleeps.
    virtual bool WaitForEvents(std::span<const std::intptr_t> /*sockets*/, int /*timeoutMs*/,
                               const std::function<bool()>& /*done*/ = {}) {
        return false;
    }
};

}  // namespace corvane::ports
