// A named mutex held by a thread of its own until destruction, so that the
// test's thread meets it as another holder's. (A Win32 mutex can be taken
// again by the thread that holds it; a second holder must be another thread
// for the tests to mean the same on every platform.)
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/named_mutex.h"

namespace corvane::testing {

class HeldNamedMutex {
public:
    // `folder` holds the lock file on POSIX (see AcquireNamedMutex).
    HeldNamedMutex(const std::string& name, const std::string& folder) {
        holder_ = std::thread([this, name, folder] {
            auto lock = platform::AcquireNamedMutex(name, folder, 10000);
            std::unique_lock<std::mutex> guard(mutex_);
            held_ = lock != nullptr;
            ready_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return release_; });
        });
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return ready_; });
    }
    ~HeldNamedMutex() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        holder_.join();
    }
    HeldNamedMutex(const HeldNamedMutex&) = delete;
    HeldNamedMutex& operator=(const HeldNamedMutex&) = delete;

    bool Held() const { return held_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool ready_ = false;
    bool release_ = false;
    std::thread holder_;
};

}  // namespace corvane::testing
