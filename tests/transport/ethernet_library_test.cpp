// The behaviour behind the exported functions, in this process, with a clock
// that counts what the library sleeps and sockets or resolvers of the test's
// own: waits, pauses and what is recorded, without timing anything.
#include "transport/ethernet_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/held_resolver.h"
#include "platform/net/tcp_client.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"

namespace corvane::transport::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A millisecond clock that moves only by what the library sleeps, and keeps
// a list of those sleeps.
class SleepCountingClock final : public platform::Clock {
public:
    std::uint32_t TickMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void SleepMs(int milliseconds) override {
        std::function<void(std::size_t)> hook;
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            now_ += static_cast<std::uint32_t>(milliseconds > 0 ? milliseconds : 0);
            sleeps_.push_back(milliseconds);
            count = sleeps_.size();
            hook = onSleep_;
        }
        if (hook) hook(count);
    }
    std::vector<int> Sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    // Called after every sleep with the number of sleeps so far.
    void OnSleep(std::function<void(std::size_t)> hook) {
        std::lock_guard lock(mutex_);
        onSleep_ = std::move(hook);
    }

private:
    std::mutex mutex_;
    std::uint32_t now_ = 5000;
    std::vector<int> sleeps_;
    std::function<void(std::size_t)> onSleep_;
};

LibraryOptions Options(int generation, std::shared_ptr<platform::Clock> clock) {
    LibraryOptions options;
    options.generation = generation;
    options.scrambleByte = 0xA5;
    if (generation == 2) options.cipher = platform::CreateAes128Cbc(platform::AesKey128{9, 8, 7});
    options.clock = std::move(clock);
    return options;
}

struct LastErrorText {
    std::int32_t result = 0;
    std::string text;
    std::int32_t code = -99;
};

LastErrorText LastError(EthernetLibrary& library, std::int32_t handle) {
    LastErrorText error;
    char buffer[100] = "untouched";
    error.result = library.LastError(handle, buffer, sizeof buffer, &error.code);
    error.text = buffer;
    return error;
}

// Open ------------------------------------------------------------------

// A name server that never answers: the open still ends with its time-out
// (a plain time-out, nothing recorded) and the 100 ms pause, and the
// connection thread is stopped without waiting for the lookup.
TEST(EthernetLibraryOpen, AnUnansweredNameLookupEndsTheOpenAtItsTimeOut) {
    for (const int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        const auto resolver = std::make_shared<fakes::HeldResolver>(kLoopback);
        const auto clock = std::make_shared<SleepCountingClock>();
        LibraryOptions options = Options(generation, clock);
        options.makeSocket = [resolver] { return platform::CreateTcpClientSocket(resolver); };
        // The open's first step lasts until the connection thread is looking the name up.
        clock->OnSleep([resolver](std::size_t sleeps) {
            if (sleeps == 1) resolver->WaitForLookUp();
        });
        {
            EthernetLibrary library(options);
            auto opened = std::async(std::launch::async, [&] { return library.Open("converter.example", 4001, 500, 0); });
            const bool returned = opened.wait_for(10s) == std::future_status::ready;
            if (!returned) resolver->Release();  // so that a fault ends the test instead of hanging it
            ASSERT_TRUE(returned) << "the open waited for the name lookup";
            EXPECT_EQ(opened.get(), -1);
            const LastErrorText error = LastError(library, -1);
            EXPECT_EQ(error.result, 0);
            EXPECT_EQ(error.text, "untouched");
            const std::vector<int> sleeps = clock->Sleeps();
            ASSERT_FALSE(sleeps.empty());
            EXPECT_EQ(sleeps.back(), 100);
        }
        resolver->Release();
        resolver->Join();
        EXPECT_EQ(resolver->Names(), std::vector<std::string>{"converter.example"});
    }
}

}  // namespace
}  // namespace corvane::transport::testing
