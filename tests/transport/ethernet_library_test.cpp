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
#include "transport/framing.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"
#include "transport/self_try_lock_probe.h"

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

// Cipher ----------------------------------------------------------------

// The second generation makes its cipher (on Windows: opens the system's
// cipher provider) for the first connection, not while the library is being
// loaded, and only once.
TEST(EthernetLibraryCipher, TheCipherIsMadeForTheFirstConnectionNotAtLoad) {
    const LibraryOptions loaded = EthernetLibrary::SecondGeneration();
    EXPECT_FALSE(loaded.cipher);
    EXPECT_TRUE(loaded.makeCipher);

    LibraryOptions options = Options(2, nullptr);
    const std::shared_ptr<const platform::Aes128Cbc> cipher = options.cipher;
    options.cipher = nullptr;
    int made = 0;
    options.makeCipher = [&] {
        ++made;
        return cipher;
    };
    EthernetLibrary library(options);
    EXPECT_EQ(made, 0);
    LoopbackPeer peer;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::int32_t handle = library.Open("127.0.0.1", peer.Port(), 5000, 0);
        ASSERT_GT(handle, 0);
        const Bytes payload = ToBytes("ping");
        EXPECT_EQ(library.Write(handle, payload.data(), 4, nullptr, 2), 1);
        const Bytes frame = peer.WaitForBytes(i, 19);
        ASSERT_EQ(frame.size(), 19u);
        const auto plain = DecryptFrameBody(*cipher, std::span(frame).subspan(3));
        EXPECT_EQ(plain, payload);
        EXPECT_EQ(library.Close(handle), 1);
    }
    EXPECT_EQ(made, 1);
}

// Receive callback --------------------------------------------------------

// What a receive callback saw when it read and flushed its own connection.
struct CallbackReads {
    std::mutex mutex;
    EthernetLibrary* library = nullptr;
    std::int32_t handle = 0;
    int calls = 0;
    std::vector<std::int32_t> results;  // read, flush, read, flush, ...
    std::vector<std::uint32_t> got;
};
CallbackReads gCallbackReads;

void CORVANE_TRANSPORT_CALL ReadAndFlushInTheCallback(std::int32_t, const std::uint8_t*, std::int32_t) {
    EthernetLibrary* library;
    std::int32_t handle;
    {
        std::lock_guard lock(gCallbackReads.mutex);
        library = gCallbackReads.library;
        handle = gCallbackReads.handle;
    }
    std::uint8_t buffer[16];
    std::uint32_t got = 99;
    const std::int32_t read = library->Read(handle, buffer, sizeof buffer, &got);
    const std::int32_t flushed = library->Flush(handle);
    std::lock_guard lock(gCallbackReads.mutex);
    ++gCallbackReads.calls;
    gCallbackReads.results.insert(gCallbackReads.results.end(), {read, flushed});
    gCallbackReads.got.push_back(got);
}

// A callback runs in the connection thread, inside its receive step: a read
// or flush there must not try the receive lock its own thread holds (which
// is undefined for a mutex); it finds nothing queued and returns at once.
TEST(EthernetLibraryCallback, ACallbackMayReadAndFlushItsOwnConnection) {
    for (const int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        LoopbackPeer peer;
        EthernetLibrary library(Options(generation, nullptr));
        const std::int32_t handle = library.Open("127.0.0.1", peer.Port(), 5000, 0);
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(peer.WaitForConnections(1));
        {
            std::lock_guard lock(gCallbackReads.mutex);
            gCallbackReads.library = &library;
            gCallbackReads.handle = handle;
            gCallbackReads.calls = 0;
            gCallbackReads.results.clear();
            gCallbackReads.got.clear();
        }
        const int selfTryLocksBefore = SelfTryLocks();
        library.ReceiveCallback(handle, ReadAndFlushInTheCallback, 7);
        peer.Send(0, "chunk");
        ASSERT_TRUE(Eventually([] {
            std::lock_guard lock(gCallbackReads.mutex);
            return gCallbackReads.calls > 0;
        }));
        library.ReceiveCallback(handle, nullptr, 0);
        {
            std::lock_guard lock(gCallbackReads.mutex);
            for (const std::int32_t result : gCallbackReads.results) EXPECT_EQ(result, 1);
            for (const std::uint32_t got : gCallbackReads.got) EXPECT_EQ(got, 0u);
        }
        EXPECT_EQ(SelfTryLocks(), selfTryLocksBefore);
        EXPECT_EQ(library.Close(handle), 1);
    }
}

}  // namespace
}  // namespace corvane::transport::testing
