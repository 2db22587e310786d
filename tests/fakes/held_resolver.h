// A host resolver whose lookups wait until the test lets them answer, and
// whose lookup threads the test can join: for the TCP client's lookup
// without a resolver that really hangs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_client.h"

namespace corvane::fakes {

class HeldResolver final : public platform::HostResolver {
public:
    // Every lookup answers `address` (host order), or fails with `error`.
    explicit HeldResolver(std::uint32_t address, int error = 0) : address_(address), error_(error) {}
    ~HeldResolver() override {
        Release();
        Join();
    }
    HeldResolver(const HeldResolver&) = delete;
    HeldResolver& operator=(const HeldResolver&) = delete;

    int LookUp(const std::string& name, std::uint32_t& address) override {
        std::unique_lock lock(mutex_);
        names_.push_back(name);
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        ++answered_;
        address = address_;
        return error_;
    }

    bool RunDetached(const std::function<void()>& work) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(work);
        return true;
    }

    // Lets every lookup, waiting or still to come, answer.
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Waits for every lookup thread to end (a lookup thread that lets go of
    // the resolver last destroys it, and cannot wait for itself).
    void Join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    // Waits (at most 10 s) until a lookup has begun.
    bool WaitForLookUp() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !names_.empty(); });
    }

    std::vector<std::string> Names() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    int Answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    const std::uint32_t address_;
    const int error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int answered_ = 0;
    std::vector<std::string> names_;
    std::vector<std::thread> threads_;
};

}  // namespace corvane::fakes
