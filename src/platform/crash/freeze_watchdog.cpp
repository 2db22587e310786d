/*
 * Calls the freeze callback once when the time since the last Beat reaches the time-out. The
 * thread made by Start runs Check at each wake-up, and a Beat arms the report again.
 */
#include "platform/crash/freeze_watchdog.h"

#include <chrono>

namespace corvane::platform {

FreezeWatchdog::FreezeWatchdog(Clock& clock, std::uint32_t timeoutMs, std::function<void()> onFreeze)
    : clock_(clock), timeoutMs_(timeoutMs), onFreeze_(std::move(onFreeze)), lastBeat_(clock.TickMs()) {}

FreezeWatchdog::~FreezeWatchdog() { Stop(); }

void FreezeWatchdog::Beat() {
    std::lock_guard lock(mutex_);
    lastBeat_ = clock_.TickMs();
    reported_ = false;
}

bool FreezeWatchdog::Check() {
    {
        std::lock_guard lock(mutex_);
        if (reported_ || ElapsedMs(lastBeat_, clock_.TickMs()) < timeoutMs_) return false;
        reported_ = true;
    }
    // Called without the lock, so a slow callback does not block Beat.
    if (onFreeze_) onFreeze_();
    return true;
}

void FreezeWatchdog::Start(int pollMs) {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this, pollMs] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(pollMs));
            if (stopping_) break;
            // Check locks mutex_ itself, so it must be free here.
            lock.unlock();
            Check();
            lock.lock();
        }
    });
}

void FreezeWatchdog::Stop() {
    {
        // Under the lock, the flag cannot change between the loop's test and its wait, which would
        // lose the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvane::platform
