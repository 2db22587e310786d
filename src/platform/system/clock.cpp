/*
 * Implements Clock on the standard steady clock, which changes to the system's time do not move.
 */
#include "platform/system/clock.h"

#include <chrono>
#include <thread>

namespace corvane::platform {
namespace {

class SteadyClock final : public Clock {
public:
    std::uint32_t TickMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Keeps the low 32 bits, so the count wraps after about 49.7 days; ElapsedMs allows for
        // that.
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void SleepMs(int milliseconds) override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

std::unique_ptr<Clock> CreateSystemClock() { return std::make_unique<SteadyClock>(); }

}  // namespace corvane::platform
