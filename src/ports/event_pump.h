// Processing of the window messages that are waiting, so that a long wait on
// the user-interface thread keeps the windows responsive.
#pragma once

namespace corvane::ports {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles every window message that is waiting, then returns.
    virtual void ProcessMessages() = 0;
};

}  // namespace corvane::ports
