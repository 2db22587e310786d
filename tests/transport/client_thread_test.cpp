// The connection thread on its own: error recording, queueing across reads,
// events and the second generation's error trace.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "transport/ethernet_client_thread.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"

namespace corvane::transport::testing {
namespace {

// The scramble byte is non-zero, so a thread that applied it to queued bytes would fail the
// plain-text comparison in the chunk test.
ClientThreadSettings FirstGeneration() {
    ClientThreadSettings settings;
    settings.generation = 1;
    settings.scrambleByte = 0x55;
    return settings;
}

TEST(EthernetClientThread, SendWithoutConnectionIsRecordedAndTheLatestErrorWins) {
    // These locals are captured by reference in the trace hook and declared before the thread, so
    // they are destroyed after it.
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
    // Error() was copied into a local, so it has to be fetched again after each step to see the
    // new state.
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
    // Index 0 is the first accepted connection. The wait before Disconnect matters because a TCP
    // client can be connected before the peer has accepted it.
    EXPECT_TRUE(peer.WaitForClientClose(0));
    std::lock_guard lock(tracedMutex);
    // Error() keeps just the latest error, while the trace holds both in order; connecting and
    // disconnecting added no line.
    EXPECT_EQ(traced, (std::vector<std::string>{"Client is not connected", "second"}));
}

TEST(EthernetClientThread, ChunksQueueInArrivalOrder) {
    TEthernetClientThread thread(FirstGeneration());
    LoopbackPeer peer;
    thread.RequestConnect("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "abcde");
    // Waiting for the first 5 bytes before sending 12 more keeps TCP from merging the two sends
    // into one receive; 5 + 12 gives the 17 below.
    ASSERT_TRUE(Eventually([&] { return thread.Queued() == 5; }));
    peer.Send(0, "fghijklmnopq");
    ASSERT_TRUE(Eventually([&] { return thread.Queued() == 17; }));
    // With room for 32 bytes, a single Take has to join both chunks and report 17, not the
    // buffer's size.
    Bytes all(32);
    EXPECT_EQ(thread.Take(all), 17u);
    all.resize(17);
    EXPECT_EQ(all, ToBytes("abcdefghijklmnopq"));  // queued as received: no unscrambling here
    EXPECT_EQ(thread.Queued(), 0u);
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
        // The inner block destroys the thread before seen and threads are read without the lock.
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
    // Each recorded id is compared with the test's own thread; whether both events ran in the same
    // thread is not checked.
    for (const auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvane::transport::testing
