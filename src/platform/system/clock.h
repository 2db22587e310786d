// The millisecond tick counter and sleep, behind an interface so that waits
// can be tested with a fake clock.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around like GetTickCount.
    virtual std::uint32_t TickMs() = 0;
    virtual void SleepMs(int milliseconds) = 0;
};

// Milliseconds elapsed from `start` to `now`, correct across a wrap-around.
inline std::uint32_t ElapsedMs(std::uint32_t start, std::uint32_t now) { return now - start; }

// The system's monotonic clock.
std::unique_ptr<Clock> CreateSystemClock();

}  // namespace corvane::platform
