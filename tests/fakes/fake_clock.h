// A clock that moves only when told to (or when a fake wait sleeps on it).
#pragma once

#include <cstdint>

#include "platform/system/clock.h"

namespace corvane::fakes {

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(std::uint32_t start = 1000) : now_(start) {}
    std::uint32_t TickMs() override { return now_; }
    void SleepMs(int milliseconds) override { Advance(milliseconds); }
    void Advance(int milliseconds) { now_ += static_cast<std::uint32_t>(milliseconds > 0 ? milliseconds : 0); }

private:
    std::uint32_t now_;
};

}  // namespace corvane::fakes
