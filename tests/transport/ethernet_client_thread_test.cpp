// The connection thread on its own: error recording, queueing across reads,
// receiving in the caller's reads, events and the second generation's error
// trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "transport/ethernet_client_thread.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"
#include "transport/scripted_socket.h"

namespace corvane::transport::testing {
namespace {

ClientThreadSettings FirstGeneration() {
    ClientThreadSettings settings;
    settings.generation = 1;
    settings.scrambleByte = 0x55;
    return settings;
}

TEST(HostText, LettersBetweenAAndZMakeAHostName) {
    struct Case {
        const char* text;
        bool name;
    };
    for (const Case& c : {Case{"192.168.0.10", false}, Case{"127.0.0.1", false}, Case{"localhost", true},
                          Case{"B", true}, Case{"y", true}, Case{"A.z", false}, Case{"zAz", false},
                          Case{"Az1.2", false}, Case{"", false}, Case{"[", true}, Case{"\xE9", false}}) {
        EXPECT_EQ(IsHostName(c.text), c.name) << c.text;
    }
}

TEST(EthernetClientThread, SendWithoutConnectionIsRecordedAndTheLatestErrorWins) {
    std::vector<std::string> traced;
    std::mutex tracedMutex;
    ClientThreadSettings settings = FirstGeneration();
    settings.traceError = [&](const std::string& message) {
        std::lock_guard lock(tracedMutex);
        traced.push_back(message);
    };
    TEthernetClientThread thread(settings);
    EXPECT_FALSE(thread.IsConnected());
    EXPECT_FALSE(thread.Error().recorded);

    EXPECT_FALSE(thread.Send(ToBytes("x")));
    ConnectionError error = thread.Error();
    EXPECT_TRUE(error.flag);
    EXPECT_EQ(error.message, "Client is not connected");
    EXPECT_EQ(error.code, TvxErrorCode::ecNotConnected);

    thread.RecordError("second", TvxErrorCode::ecReceive);
    error = thread.Error();
    EXPECT_EQ(error.message, "second");
    EXPECT_EQ(error.code, TvxErrorCode::ecReceive);
    EXPECT_TRUE(error.flag);

    // Connecting clears the flag and keeps the message.
    LoopbackPeer peer;
    thread.RequestConnect("127.0.0.1", peer.Port());
    ASSERT_TRUE(Eventually([&] { return thread.IsConnected(); }));
    error = thread.Error();
    EXPECT_FALSE(error.flag);
    EXPECT_EQ(error.message, "second");

    // Disconnect ends the connection for the peer too.
    ASSERT_TRUE(peer.WaitForConnections(1));
    thread.Disconnect();
    EXPECT_TRUE(peer.WaitForClientClose(0));
    std::lock_guard lock(tracedMutex);
    EXPECT_EQ(traced, (std::vector<std::string>{"Client is not connected", "second"}));
}

TEST(EthernetClientThread, ChunksQueueInArrivalOrder) {
    TEthernetClientThread thread(FirstGeneration());
    LoopbackPeer peer;
    thread.RequestConnect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "abcde");
    ASSERT_TRUE(Eventually([&] { return thread.Queued() == 5; }));
    peer.Send(0, "fghijklmnopq");
    ASSERT_TRUE(Eventually([&] { return thread.Queued() == 17; }));
    Bytes all(32);
    EXPECT_EQ(thread.Take(all), 17u);
    all.resize(17);
    EXPECT_EQ(all, ToBytes("abcdefghijklmnopq"));  // queued as received: no unscrambling here
    EXPECT_EQ(thread.Queued(), 0u);
}

// Bytes a caller's reads receive themselves and bytes the connection thread
// queues make one stream, in order: the caller alternates between polling
// hard (it receives) and pausing (the thread receives) while the peer sends
// in pieces that cut messages and cipher frames anywhere.
TEST(EthernetClientThread, CallerReadsAndTheThreadKeepOneStreamInOrder) {
    using namespace std::chrono_literals;
    for (const int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        ClientThreadSettings settings = FirstGeneration();
        settings.generation = generation;
        if (generation == 2) settings.cipher = platform::CreateAes128Cbc(platform::AesKey128{7, 1, 3});
        ASSERT_TRUE(generation == 1 || settings.cipher);
        TEthernetClientThread thread(settings);
        LoopbackPeer peer;
        thread.RequestConnect("127.0.0.1", peer.Port());
        ASSERT_TRUE(peer.WaitForConnections(1));
        ASSERT_TRUE(Eventually([&] { return thread.IsConnected(); }));

        Bytes expected, wire;
        for (int i = 0; i < 300; ++i) {
            Bytes message(static_cast<std::size_t>(1 + i % 40));
            for (std::size_t k = 0; k < message.size(); ++k) message[k] = static_cast<std::uint8_t>(i * 7 + k);
            expected.insert(expected.end(), message.begin(), message.end());
            if (generation == 1) {
                wire.insert(wire.end(), message.begin(), message.end());
            } else {
                const auto lead = std::array<std::uint8_t, kLeadBytes>{static_cast<std::uint8_t>(i), 0x5A};
                const auto frame = BuildCipherFrame(*settings.cipher, 0x02, message, lead);
                ASSERT_TRUE(frame);
                wire.insert(wire.end(), frame->begin(), frame->end());
            }
        }
        std::thread sender([&] {
            int sends = 0;
            for (std::size_t at = 0; at < wire.size(); ++sends) {
                const std::size_t n = std::min<std::size_t>(wire.size() - at, 1 + (at * 31) % 97);
                peer.Send(0, std::span(wire).subspan(at, n));
                at += n;
                if (sends % 3 == 0) std::this_thread::sleep_for(1ms);
            }
        });
        Bytes got;
        std::array<std::uint8_t, 64> buffer{};
        const auto limit = std::chrono::steady_clock::now() + 10s;
        for (int poll = 1; got.size() < expected.size() && std::chrono::steady_clock::now() < limit; ++poll) {
            if (poll % 200 == 0) std::this_thread::sleep_for(15ms);  // long enough for the thread to take over
            const std::size_t n = thread.Take(buffer);
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        sender.join();
        EXPECT_EQ(got, expected);
    }
}

// While a caller talks, the thread leaves arriving bytes in the socket for
// the caller's reads: emptying the queue must drop those too, so that a
// command's reply is never mixed with earlier input.
TEST(EthernetClientThread, EmptyDropsWhatTheSocketHoldsWhileTheCallerTalks) {
    using namespace std::chrono_literals;
    TEthernetClientThread thread(FirstGeneration());
    LoopbackPeer peer;
    thread.RequestConnect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForConnections(1));
    ASSERT_TRUE(Eventually([&] { return thread.IsConnected(); }));
    for (int i = 0; i < 15; ++i) {  // talking, longer than one pass of the thread
        ASSERT_TRUE(thread.Send(ToBytes("?")));
        std::this_thread::sleep_for(2ms);
    }
    peer.Send(0, "late");  // on loopback, in the client's socket when this returns
    thread.Empty();
    std::this_thread::sleep_for(30ms);
    Bytes buffer(16);
    EXPECT_EQ(thread.Take(buffer), 0u);
}

// A caller that keeps polling still learns that the peer has gone: the
// thread watches for the close while it leaves the bytes to the caller.
TEST(EthernetClientThread, PeerClosingIsNoticedWhileTheCallerPolls) {
    TEthernetClientThread thread(FirstGeneration());
    LoopbackPeer peer;
    thread.RequestConnect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForConnections(1));
    ASSERT_TRUE(Eventually([&] { return thread.IsConnected(); }));
    Bytes got, buffer(16);
    const auto talking = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < talking) {  // longer than one pass of the thread
        EXPECT_EQ(thread.Take(buffer), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peer.Send(0, "bye");
    peer.Close(0);
    EXPECT_TRUE(Eventually([&] {
        const std::size_t n = thread.Take(buffer);
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        return !thread.IsConnected();
    }));
    EXPECT_EQ(got, ToBytes("bye"));
}

TEST(EthernetClientThread, EventsRunInTheConnectionThread) {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    ClientThreadEvents events;
    auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        seen.push_back(what);
        threads.push_back(std::this_thread::get_id());
    };
    events.OnConnect = [&](TEthernetClientThread&, int id) {
        EXPECT_EQ(id, -1);
        note("connect");
    };
    events.OnDisconnect = [&](TEthernetClientThread&, int) { note("disconnect"); };
    {
        TEthernetClientThread thread(FirstGeneration(), events);
        LoopbackPeer peer;
        thread.RequestConnect("127.0.0.1", peer.Port());
        ASSERT_TRUE(peer.WaitForConnections(1));
        peer.Close(0);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return seen.size() == 2;
        }));
        EXPECT_FALSE(thread.IsConnected());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"connect", "disconnect"}));
    for (const auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// A connection thread connected to a peer of the test's.
std::unique_ptr<TEthernetClientThread> ConnectedTo(const std::shared_ptr<ScriptedPeer>& peer,
                                                   ClientThreadSettings settings = FirstGeneration(),
                                                   ClientThreadEvents events = {}) {
    settings.makeSocket = ScriptedSockets({peer});
    auto thread = std::make_unique<TEthernetClientThread>(std::move(settings), std::move(events));
    thread->RequestConnect("127.0.0.1", 4001);
    EXPECT_TRUE(Eventually([&] { return thread->IsConnected(); }));
    return thread;
}

// Nobody reads and nobody sends: the connection thread takes what arrives
// from the socket by itself and queues it.
TEST(EthernetClientThread, ReceivesInTheBackgroundWhileTheCallerIsIdle) {
    const auto peer = std::make_shared<ScriptedPeer>();
    const auto connection = ConnectedTo(peer);
    TEthernetClientThread& thread = *connection;
    peer->Deliver(ToBytes("idle"));
    ASSERT_TRUE(Eventually([&] { return !peer->Receivers().empty(); }));
    for (const auto id : peer->Receivers()) EXPECT_NE(id, std::this_thread::get_id());
    Bytes buffer(16);
    ASSERT_EQ(thread.Take(buffer), 4u);
    buffer.resize(4);
    EXPECT_EQ(buffer, ToBytes("idle"));
    EXPECT_EQ(peer->CallerReceives(), 0);  // the bytes were queued before the caller read
}

// An idle caller's Empty drops what the socket holds even before the
// connection thread was woken for it: a reply read after it is never mixed
// with earlier input.
TEST(EthernetClientThread, EmptyDropsWhatTheSocketHoldsBeforeTheThreadTakesIt) {
    const auto peer = std::make_shared<ScriptedPeer>();
    const auto connection = ConnectedTo(peer);
    TEthernetClientThread& thread = *connection;
    peer->HoldReadable(true);
    peer->Deliver(ToBytes("late"));
    thread.Empty();
    peer->HoldReadable(false);
    peer->Deliver(ToBytes("reply"));
    Bytes got, buffer(16);
    ASSERT_TRUE(Eventually([&] {
        const std::size_t n = thread.Take(buffer);
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, ToBytes("reply"));
}

void CORVANE_TRANSPORT_CALL IgnoreChunk(std::int32_t, const std::uint8_t*, std::int32_t) {}

// A receive that fails records the socket's error with ecReceive and ends
// the connection, whoever receives: the connection thread for an idle
// caller or for a receive callback, or a caller's own read.
TEST(EthernetClientThread, AFailedReceiveEndsTheConnectionWithEcReceive) {
    enum class Who { kIdleCaller, kReadingCaller, kCallback };
    for (const Who who : {Who::kIdleCaller, Who::kReadingCaller, Who::kCallback}) {
        SCOPED_TRACE(static_cast<int>(who));
        const auto peer = std::make_shared<ScriptedPeer>();
        const auto connection = ConnectedTo(peer);
        TEthernetClientThread& thread = *connection;
        if (who == Who::kCallback) thread.SetCallback(IgnoreChunk, 0);
        peer->FailNextReceive(10054);
        Bytes buffer(16);
        ASSERT_TRUE(Eventually([&] {
            if (who == Who::kReadingCaller) thread.Take(buffer);
            return thread.ErrorFlag();
        }));
        const ConnectionError error = thread.Error();
        EXPECT_EQ(error.message, "WinSock error 10054: Connection reset by peer.");
        EXPECT_EQ(error.code, TvxErrorCode::ecReceive);
        EXPECT_FALSE(thread.IsConnected());
        EXPECT_GE(peer->Shutdowns(), 1);
    }
}

// A tick that moves only when the test says so; safe from any thread.
class SteppedClock final : public platform::Clock {
public:
    std::uint32_t TickMs() override { return now_; }
    void SleepMs(int) override {}
    void Advance(std::uint32_t milliseconds) { now_ += milliseconds; }

private:
    std::atomic<std::uint32_t> now_{1000};
};

// A peer that sends frames which do not decrypt: their count is traced at
// most once a second per connection, and the connection ends at the limit.
TEST(EthernetClientThread, InvalidFramesAreTracedOnceASecondAndEndTheConnectionAtTheLimit) {
    const auto peer = std::make_shared<ScriptedPeer>();
    const auto clock = std::make_shared<SteppedClock>();
    std::mutex mutex;
    std::vector<std::string> traced;
    int receives = 0;
    ClientThreadSettings settings = FirstGeneration();
    settings.generation = 2;
    settings.cipher = platform::CreateAes128Cbc(platform::AesKey128{7, 1, 3});
    settings.clock = clock;
    settings.traceError = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        traced.push_back(line);
    };
    ClientThreadEvents events;
    events.OnSendReceive = [&](TEthernetClientThread&, int) {
        std::lock_guard lock(mutex);
        ++receives;
    };
    auto emptyFrames = [](std::size_t count) {
        Bytes frames;
        for (std::size_t i = 0; i < count; ++i) frames.insert(frames.end(), {2, 0, 0});
        return frames;
    };
    auto tracedLines = [&] {
        std::lock_guard lock(mutex);
        return traced;
    };
    auto receiveCount = [&] {
        std::lock_guard lock(mutex);
        return receives;
    };

    const auto connection = ConnectedTo(peer, settings, events);
    TEthernetClientThread& thread = *connection;

    peer->Deliver(emptyFrames(3));  // the first ones are said at once
    ASSERT_TRUE(Eventually([&] { return tracedLines().size() == 1; }));
    EXPECT_EQ(tracedLines()[0], "Dropped 3 invalid frame(s) from 127.0.0.1");

    const int before = receiveCount();
    peer->Deliver(emptyFrames(5));  // within the same second: counted, not said
    ASSERT_TRUE(Eventually([&] { return receiveCount() > before; }));
    EXPECT_EQ(tracedLines().size(), 1u);

    clock->Advance(kInvalidFrameTraceIntervalMs);  // a second later the count is said
    ASSERT_TRUE(Eventually([&] { return tracedLines().size() == 2; }));
    EXPECT_EQ(tracedLines()[1], "Dropped 5 invalid frame(s) from 127.0.0.1");

    peer->Deliver(emptyFrames(kMaxInvalidFrames - 8));  // the limit: said at once, and the end
    ASSERT_TRUE(Eventually([&] { return !thread.IsConnected(); }));
    ASSERT_TRUE(Eventually([&] { return tracedLines().size() == 4; }));
    EXPECT_EQ(tracedLines()[2], "Dropped 56 invalid frame(s) from 127.0.0.1");
    EXPECT_EQ(tracedLines()[3], "Connection ended: 64 invalid frames received");
    const ConnectionError error = thread.Error();
    EXPECT_EQ(error.message, "Connection ended: 64 invalid frames received");
    EXPECT_EQ(error.code, TvxErrorCode::ecReceive);

    peer->Deliver(emptyFrames(10));  // after the end nothing more is counted or said
    thread.Stop();
    EXPECT_EQ(tracedLines().size(), 4u);
}

// Nobody reads while the peer keeps sending: the connection ends once more
// than kMaxUnreadBytes wait unread, and the queue holds no more than that and
// one receive.
TEST(EthernetClientThread, UnreadBytesAreCappedAndEndTheConnection) {
    const auto peer = std::make_shared<ScriptedPeer>();
    const auto connection = ConnectedTo(peer);
    TEthernetClientThread& thread = *connection;
    const Bytes block(kMaxReceiveChunk, 0x42);
    for (std::size_t sent = 0; sent <= 2 * kMaxUnreadBytes && thread.IsConnected(); sent += block.size()) {
        peer->Deliver(block);
        Eventually([&] { return peer->Waiting() == 0 || !thread.IsConnected(); });
    }
    ASSERT_TRUE(Eventually([&] { return !thread.IsConnected(); }));
    const ConnectionError error = thread.Error();
    EXPECT_EQ(error.message, "Connection ended: more than 1048576 bytes received and not read");
    EXPECT_EQ(error.code, TvxErrorCode::ecReceive);
    std::size_t unread = 0;
    Bytes buffer(64 * 1024);
    for (std::size_t n; (n = thread.Take(buffer)) > 0;) unread += n;
    EXPECT_GT(unread, kMaxUnreadBytes);
    EXPECT_LE(unread, kMaxUnreadBytes + kMaxReceiveChunk);
}

// Ending the connection from this side is no error: when the converter then
// closes its end, whatever the system answers the probe (Winsock: 10058, the
// socket was shut down), the thread reports the disconnect alone and records
// nothing.
TEST(EthernetClientThread, DisconnectingRecordsNoError) {
    std::mutex mutex;
    std::vector<std::string> seen;
    ClientThreadEvents events;
    events.OnDisconnect = [&](TEthernetClientThread&, int) {
        std::lock_guard lock(mutex);
        seen.push_back("disconnect");
    };
    events.OnError = [&](TEthernetClientThread&, const std::string& message, TvxErrorCode, int) {
        std::lock_guard lock(mutex);
        seen.push_back(message);
    };
    LoopbackPeer peer;
    for (std::size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        TEthernetClientThread thread(FirstGeneration(), events);
        thread.RequestConnect("127.0.0.1", peer.Port());
        ASSERT_TRUE(peer.WaitForConnections(round + 1));
        ASSERT_TRUE(Eventually([&] { return thread.IsConnected(); }));
        thread.Disconnect();
        // The converter answers the end of the connection by closing its own.
        ASSERT_TRUE(peer.WaitForClientClose(round));
        peer.Close(round);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return !seen.empty();
        }));
        thread.Stop();
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, std::vector<std::string>{"disconnect"});
        EXPECT_FALSE(thread.Error().recorded);
    }
}

}  // namespace
}  // namespace corvane::transport::testing
