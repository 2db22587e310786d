// Notices a user-interface thread that stops responding: the thread beats
// regularly; when no beat came for the time-out, the watchdog reports a
// freeze once, from its own thread, and again only after the thread has
// beaten in between.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/system/clock.h"

namespace corvane::platform {

class FreezeWatchdog {
public:
    FreezeWatchdog(Clock& clock, std::uint32_t timeoutMs, std::function<void()> onFreeze);
    ~FreezeWatchdog();
    FreezeWatchdog(const FreezeWatchdog&) = delete;
    FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

    // From the watched thread.
    void Beat();
    // Looks at the clock once; true when this look reported a freeze.
    // The watchdog's thread calls it every `pollMs`; tests call it directly.
    bool Check();
    // Starts the watchdog's own thread.
    void Start(int pollMs = 1000);
    void Stop();

private:
    Clock& clock_;
    const std::uint32_t timeoutMs_;
    std::function<void()> onFreeze_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint32_t lastBeat_;
    bool reported_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane::platform
