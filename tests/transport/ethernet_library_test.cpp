// The behaviour behind the exported functions, in this process, with a clock
// that counts what the library sleeps and sockets or resolvers of the test's
// own: waits, pauses and what is recorded, without timing anything.
#include "transport/ethernet_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/held_resolver.h"
#include "support/process_env.h"
#include "platform/net/tcp_client.h"
#include "transport/framing.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"
#include "transport/messages_v2.h"
#include "transport/scripted_socket.h"
#include "transport/trace_log.h"
#include "transport/self_try_lock_probe.h"

namespace corvane::transport::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A millisecond clock that moves only by what the library sleeps, and keeps
// a list of those sleeps. With real sleeps on, a sleep also lets that much
// real time pass, for the few steps where the connection thread must keep
// up with the caller.
class SleepCountingClock final : public platform::Clock {
public:
    std::uint32_t TickMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void SleepMs(int milliseconds) override {
        if (realSleeps_) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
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

    void RealSleeps(bool on) { realSleeps_ = on; }

private:
    std::atomic<bool> realSleeps_{false};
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

// The open waits in steps of 10 ms (first generation) or 100 ms (second),
// and a failed open pauses 100 ms more before it returns.
TEST(EthernetLibraryOpen, StepsAndThePauseAfterAFailure) {
    struct Case {
        int generation;
        std::int32_t timeoutMs;
        std::size_t connectAtSleep;  // 0: never
        std::vector<int> sleeps;
    };
    const std::vector<Case> cases{
        {1, 5000, 3, {10, 10, 10}},          {2, 5000, 3, {100, 100, 100}},
        {1, 30, 0, {10, 10, 10, 100}},       {2, 250, 0, {100, 100, 100, 100}},
        {1, 0, 0, {100}},                    {2, 0, 0, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "generation " << c.generation << ", time-out " << c.timeoutMs);
        const auto peer = std::make_shared<ScriptedPeer>();
        peer->connectOnOpen = false;
        const auto clock = std::make_shared<SleepCountingClock>();
        clock->OnSleep([&](std::size_t sleeps) {
            if (sleeps == c.connectAtSleep) peer->Connect();
        });
        LibraryOptions options = Options(c.generation, clock);
        options.makeSocket = ScriptedSockets({peer});
        EthernetLibrary library(options);
        const std::int32_t handle = library.Open("127.0.0.1", 4001, c.timeoutMs, 0);
        EXPECT_EQ(handle > 0, c.connectAtSleep != 0);
        EXPECT_EQ(clock->Sleeps(), c.sleeps);
        if (handle > 0) EXPECT_EQ(library.Close(handle), 1);
    }
}

// Login -------------------------------------------------------------------

Bytes ReplyFrame(const platform::Aes128Cbc& cipher, const Bytes& payload) {
    return *BuildCipherFrame(cipher, 2, payload, {0x11, 0x22});
}

// The second generation pauses 500 ms after the open and before it sends
// the login.
TEST(EthernetLibraryLogin, SecondGenerationPausesBeforeItsLogin) {
    const auto peer = std::make_shared<ScriptedPeer>();
    peer->connectOnOpen = false;
    const auto clock = std::make_shared<SleepCountingClock>();
    clock->OnSleep([&](std::size_t sleeps) {
        if (sleeps == 2) peer->Connect();
    });
    LibraryOptions options = Options(2, clock);
    options.makeSocket = ScriptedSockets({peer});
    const auto cipher = options.cipher;
    std::vector<int> sleepsAtSend;
    peer->onSend = [&](const Bytes&) {
        sleepsAtSend = clock->Sleeps();
        peer->Deliver(ReplyFrame(*cipher, {kAckLogin, 0, 1, 1}));
    };
    EthernetLibrary library(options);
    const std::int32_t handle = library.OpenLogin("127.0.0.1", 4001, 0, "pw", 5000, 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(sleepsAtSend, (std::vector<int>{100, 100, 500}));
    const std::vector<int> sleeps = clock->Sleeps();
    ASSERT_GE(sleeps.size(), 3u);
    for (std::size_t i = 3; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 10) << i;  // the reply wait's polls
    EXPECT_EQ(peer->Sent().size(), 1u);
    EXPECT_EQ(library.Close(handle), 1);
}

// A login that nobody answers fails when the reply wait ends and leaves the
// library's last error as it was.
TEST(EthernetLibraryLogin, AnUnansweredLoginLeavesTheLastErrorAlone) {
    for (const int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        const auto refusing = std::make_shared<ScriptedPeer>();
        refusing->refuseWith = 10061;
        const auto silent = std::make_shared<ScriptedPeer>();
        silent->connectOnOpen = false;
        const auto clock = std::make_shared<SleepCountingClock>();
        LibraryOptions options = Options(generation, clock);
        options.makeSocket = ScriptedSockets({refusing, silent});
        EthernetLibrary library(options);
        clock->RealSleeps(true);  // the refusal reaches the open within its steps
        ASSERT_EQ(library.Open("127.0.0.1", 4001, 5000, 0), -1);
        clock->RealSleeps(false);
        const LastErrorText refused = LastError(library, -1);
        ASSERT_EQ(refused.text, "WinSock error 10061: Connection refused.");
        ASSERT_EQ(refused.code, 1);
        clock->OnSleep([&](std::size_t) { silent->Connect(); });  // the login connection's open

        EXPECT_EQ(library.OpenLogin("127.0.0.1", 4001, 4002, "pw", 5000, 0), -1);
        EXPECT_EQ(silent->Sent().size(), 1u);  // the login went out
        EXPECT_GE(silent->Shutdowns(), 1);      // and its connection was closed
        const LastErrorText after = LastError(library, -1);
        EXPECT_EQ(after.result, 1);
        EXPECT_EQ(after.text, refused.text);
        EXPECT_EQ(after.code, refused.code);
    }
}

// A refused second-generation login is the library's last error, "Invalid
// Password", but no line of the trace file.
TEST(EthernetLibraryLogin, InvalidPasswordIsNotTraced) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() /
                          ("corvane-library-trace-" + std::to_string(corvane::testing::ProcessId()));
    fs::remove_all(root);
    const std::string mutexName = "corvane-library-test-" + std::to_string(corvane::testing::ProcessId());
    LibraryOptions options = Options(2, std::make_shared<SleepCountingClock>());
    options.trace = std::make_shared<TraceLog>([root] { return root.string(); },
                                               [] { return platform::LocalTime{2026, 3, 7, 9, 5, 3, 7}; },
                                               [](int) {}, mutexName, 5000);
    const auto peer = std::make_shared<ScriptedPeer>();
    peer->connectOnOpen = false;
    const auto cipher = options.cipher;
    peer->onSend = [&](const Bytes&) { peer->Deliver(ReplyFrame(*cipher, {kAckLogin, 0, 1, 0})); };
    options.makeSocket = ScriptedSockets({peer});
    std::static_pointer_cast<SleepCountingClock>(options.clock)->OnSleep([&](std::size_t) { peer->Connect(); });
    {
        EthernetLibrary library(options);
        EXPECT_EQ(library.OpenLogin("127.0.0.1", 4001, 0, "wrong", 5000, 0), -1);
        const LastErrorText error = LastError(library, -1);
        EXPECT_EQ(error.text, "Invalid Password");
        EXPECT_EQ(error.code, 1);
    }
    std::stringstream trace;
    {
        std::ifstream in(root / "Brenmoor" / "ErrorLog" / "dlltrace_07.log");
        trace << in.rdbuf();
    }
    std::string lines = trace.str();
    std::erase(lines, '\r');  // Windows ends the lines with CR LF
    EXPECT_EQ(lines, "09:05:03:007: Opening 127.0.0.1\n09:05:03:007: Closing 127.0.0.1\n");
    fs::remove_all(root);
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
