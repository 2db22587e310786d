// The first-generation library, loaded with dlopen (LoadLibrary) and driven through its
// exported functions against loopback peers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/system/thread_util.h"
#include "support/process_env.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"
#include "transport/settings.h"

namespace corvane::transport::testing {
namespace {

// The library is loaded at the first call and stays shared by the tests that use it, so what is
// recorded for handle -1 carries over from one failed open to the next.
const LibraryLoader& Lib() {
    static LibraryLoader lib(ETHERNETAPI_PATH);
    return lib;
}

// The framed expectations hold only if the library was loaded without an override of the
// scrambling byte; the last test therefore sets its override only around the load of a separate
// copy.
const std::uint8_t kKey = DefaultScrambleByte();

// Returns the result of the open unchecked. Callers that go on to use the handle first assert that
// it is greater than 0, since a failed open gives -1.
std::int32_t OpenTo(const LoopbackPeer& peer, std::int32_t timeoutMs = 5000) {
    return Lib().Open("127.0.0.1", peer.Port(), timeoutMs, 1);
}

// XOR undoes itself, so the same helper builds scrambled input for the library and the expected
// result of its unscrambling. The cast is needed because the XOR is computed as int.
Bytes Scrambled(Bytes bytes, std::uint8_t key = kKey) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(b ^ key);
    return bytes;
}

TEST(TransportExports, BothLibrariesExportExactlyTheTenFunctions) {
    for (const char* path : {ETHERNETAPI_PATH, ETHERNETV2API_PATH}) {
        // The comparison is exact in both directions: a missing function fails it, and so does a
        // helper symbol that became visible by accident.
        EXPECT_EQ(DefinedDynamicSymbols(path), TenExports()) << path;
        LibraryLoader lib(path);
        EXPECT_EQ(lib.GetDLLVersion(), 16777216);
    }
}

TEST(EthernetApi, HandlesArePositiveDistinctAndEndWithClose) {
    LoopbackPeer peer;
    std::set<std::int32_t> handles;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t handle = OpenTo(peer);
        ASSERT_GT(handle, 0);
        handles.insert(handle);
    }
    // Equal handles would collapse in the set, so a size of 3 proves that the three open
    // connections got different values.
    EXPECT_EQ(handles.size(), 3u);
    ASSERT_TRUE(peer.WaitForConnections(3));
    std::size_t index = 0;
    // The set is walked in ascending order while `index` counts connections in the order the peer
    // accepted them. The pairing holds because handles rise with each open; otherwise the wait
    // would watch the wrong connection.
    for (const std::int32_t handle : handles) {
        EXPECT_EQ(Lib().Close(handle), 1);
        EXPECT_TRUE(peer.WaitForClientClose(index++));
        // Cleared first so that the 6 below can only come from the second close. The value belongs
        // to the thread, so it must be read here before another call changes it.
        platform::SetThreadErrorValue(0);
        EXPECT_EQ(Lib().Close(handle), 0);
        EXPECT_EQ(platform::GetThreadErrorValue(), 6u);
    }
}

TEST(EthernetApi, InvalidHandlesAreRefusedWithErrorValue6) {
    std::uint8_t buffer[8] = {};
    // Starts at a value no call here would produce, so the 0 checked after the loops shows that
    // the library wrote to it.
    std::uint32_t count = 99;
    struct Case {
        const char* name;
        std::function<std::int32_t(std::int32_t)> call;
    };
    // One signature for the five calls lets a single loop try each with each bad handle. The write
    // and read entries share `buffer` and `count` by reference.
    const std::vector<Case> cases{
        {"close", [](std::int32_t h) { return Lib().Close(h); }},
        {"write", [&](std::int32_t h) { return Lib().Write(h, buffer, 1, &count, 0); }},
        {"read", [&](std::int32_t h) { return Lib().Read(h, buffer, sizeof buffer, &count); }},
        {"flush", [](std::int32_t h) { return Lib().Flush(h); }},
        {"set port type", [](std::int32_t h) { return Lib().SetPortType(h, 1); }},
    };
    // Covers the value a failed open returns, zero, and a positive number that was never handed
    // out, so a mere sign check in the library would not pass.
    for (const std::int32_t handle : {-1, 0, 4242}) {
        for (const Case& c : cases) {
            platform::SetThreadErrorValue(0);
            EXPECT_EQ(c.call(handle), 0) << c.name << " " << handle;
            EXPECT_EQ(platform::GetThreadErrorValue(), 6u) << c.name << " " << handle;
        }
    }
    EXPECT_EQ(count, 0u);  // the read reset `got` before it looked at the handle

    platform::SetThreadErrorValue(0);
    // Both the buffer and the handle are bad here. Getting 998 instead of 6 shows that the null
    // buffer is noticed before the handle is looked up.
    EXPECT_EQ(Lib().Read(4242, nullptr, 8, &count), 0);
    EXPECT_EQ(platform::GetThreadErrorValue(), 998u);
    platform::SetThreadErrorValue(0);
    EXPECT_EQ(Lib().SetPortType(4242, 2), 0);  // a bad type is refused before the handle is looked up
    EXPECT_EQ(platform::GetThreadErrorValue(), 0u);
    // Setting a callback on an unknown handle is ignored silently: unlike the calls in the table,
    // it leaves the error value at 0.
    Lib().ReceiveCallback(4242, nullptr, 0);
    EXPECT_EQ(platform::GetThreadErrorValue(), 0u);
}

TEST(EthernetApi, RefusedConnectIsReportedAndALaterTimeoutKeepsTheText) {
    RefusingPort refusing;
    // A failed open has no handle of its own, so its error is stored under -1. The loop below
    // depends on the text this call leaves there.
    EXPECT_EQ(Lib().Open("127.0.0.1", refusing.Port(), 5000, 0), -1);
    auto error = Lib().ErrorOf(-1);
    EXPECT_EQ(error.result, 1);
    EXPECT_EQ(error.text, "WinSock error 10061: Connection refused.");
    EXPECT_EQ(error.code, 1);  // ecConnect

    LoopbackPeer peer;
    // A timeout of zero or less fails even though the peer is listening. Text and code are kept
    // separately: the code goes from 1 to 0 while the refused connect's text stays.
    for (const std::int32_t timeoutMs : {0, -5}) {
        EXPECT_EQ(OpenTo(peer, timeoutMs), -1);
        error = Lib().ErrorOf(-1);
        EXPECT_EQ(error.result, 1);
        EXPECT_EQ(error.text, "WinSock error 10061: Connection refused.");
        EXPECT_EQ(error.code, 0);
    }
}

TEST(EthernetApi, HostTextIsANameOrAnAddress) {
    LoopbackPeer peer;
    const std::int32_t handle = Lib().Open("localhost", peer.Port(), 5000, 0);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(Lib().Close(handle), 1);

    // Only digits and dots, but no address: nothing to connect to.
    EXPECT_EQ(Lib().Open("127.0.0.1.5", peer.Port(), 5000, 0), -1);
    // A failed lookup has its own text but code 0, unlike a refused connect, which gives 1.
    // Callers cannot tell the two apart by the result -1.
    const auto error = Lib().ErrorOf(-1);
    EXPECT_EQ(error.text, "WinSock error 11001: Host not found.");
    EXPECT_EQ(error.code, 0);  // ecGeneral
}

TEST(EthernetApi, PortsOutsideTheTcpRangeAreRefused) {
    LoopbackPeer peer;
    // Cut to 16 bits, 65536 + port would reach the peer.
    for (const std::int32_t port : {65536 + static_cast<std::int32_t>(peer.Port()), 0, -1}) {
        EXPECT_EQ(Lib().Open("127.0.0.1", port, 5000, 0), -1) << port;
        const auto error = Lib().ErrorOf(-1);
        EXPECT_EQ(error.text, "WinSock error 10049: Cannot assign requested address.") << port;
        EXPECT_EQ(error.code, 1) << port;
    }
    // Proves that no port value was shortened on the way. With a peer on port 50000 the first case
    // asks for 115536, whose low 16 bits are 50000 again.
    EXPECT_EQ(peer.Accepted(), 0u);
}

TEST(EthernetApiWire, FramedAndRawWrites) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    struct Case {
        const char* name;
        std::int32_t portType;
        Bytes payload;
        std::uint8_t frameByte;
        Bytes wire;  // what the peer receives
    };
    const Bytes full(255, 0x61);
    // The length travels in one byte, so 255 is the largest payload a frame can carry: two header
    // bytes and the payload make 257 bytes on the wire.
    Bytes framedFull{0x05, 255};
    framedFull.insert(framedFull.end(), full.begin(), full.end());
    // Port type 0 sends frame byte, length and payload, scrambled together: three bytes with frame
    // byte 0x05 become 05 03 10 20 30 before the XOR. Port type 1 sends the payload untouched and
    // ignores the frame byte, so an empty raw write puts nothing on the wire.
    const std::vector<Case> cases{
        {"framed", 0, {0x10, 0x20, 0x30}, 0x05, Scrambled({0x05, 0x03, 0x10, 0x20, 0x30})},
        {"framed empty", 0, {}, 0x07, Scrambled({0x07, 0x00})},
        {"framed 255", 0, full, 0x05, Scrambled(framedFull)},
        {"raw", 1, {'$', 'S', 'Y', 'C', 'R', '\r', '\n'}, 0x05, ToBytes("$SYCR\r\n")},
        {"raw empty", 1, {}, 0x05, {}},
        {"raw 255", 1, full, 0x00, full},
    };
    // TCP keeps no boundaries between writes, so the expected bytes are collected over the cases
    // and compared once with the whole stream.
    Bytes expected;
    for (const Case& c : cases) {
        ASSERT_EQ(Lib().SetPortType(handle, c.portType), 1);
        std::uint32_t written = 1234;
        // `written` counts payload bytes only, without the two header bytes. The empty cases may
        // pass a null pointer here, which is accepted because the count is 0.
        EXPECT_EQ(Lib().Write(handle, c.payload.data(), static_cast<std::uint32_t>(c.payload.size()), &written,
                              c.frameByte),
                  1)
            << c.name;
        EXPECT_EQ(written, c.payload.size()) << c.name;
        expected.insert(expected.end(), c.wire.begin(), c.wire.end());
    }
    // 256 bytes are refused whole; the marker after them shows nothing went out.
    const Bytes tooLong(256, 0x62);
    std::uint32_t written = 1234;
    EXPECT_EQ(Lib().Write(handle, tooLong.data(), 256, &written, 0), 0);
    // A refused write leaves the caller's count alone, so 1234 survives. A caller must look at the
    // result before using the count.
    EXPECT_EQ(written, 1234u);
    // The last case left the port type at raw, so the marker arrives as plain text. Had part of
    // the refused 256 bytes been sent, it would stand before the marker and break the comparison.
    EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("END")));
    expected.insert(expected.end(), {'E', 'N', 'D'});
    EXPECT_EQ(peer.WaitForBytes(0, expected.size()), expected);
    EXPECT_EQ(Lib().SetPortType(handle, 2), 0);
    platform::SetThreadErrorValue(0);
    // The null pointer matters only because the count is 3; the empty payloads above show that a
    // count of 0 is fine. The missing result pointer is not what causes the refusal.
    EXPECT_EQ(Lib().Write(handle, nullptr, 3, nullptr, 0), 0);  // no bytes behind a count
    EXPECT_EQ(platform::GetThreadErrorValue(), 998u);
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiRead, QueuedBytesComeOutInPiecesInOrder) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "0123456789");

    // Waits for the first bytes but takes at most four, which leaves "456789" in the queue for the
    // two reads that follow.
    Bytes first = ReadAtLeast(Lib(), handle, 1, 4);
    EXPECT_EQ(first, ToBytes("0123"));
    EXPECT_EQ(Lib().ReadAvailable(handle, 4), ToBytes("4567"));
    EXPECT_EQ(Lib().ReadAvailable(handle, 4), ToBytes("89"));
    std::uint8_t buffer[4];
    std::uint32_t got = 77;
    // An empty queue is a success with a count of 0, not a failure, and the call does not wait for
    // data. The 77 shows that the count is really written.
    EXPECT_EQ(Lib().Read(handle, buffer, 4, &got), 1);
    EXPECT_EQ(got, 0u);
    // The count pointer is optional, even when the queue is empty.
    EXPECT_EQ(Lib().Read(handle, buffer, 4, nullptr), 1);
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiRead, PortTypeAtReadTimeDecidesUnscrambling) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    const Bytes sent{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

    // Arrives while raw, taken while framed: unscrambled.
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    peer.Send(0, sent);
    // Taking one byte does two jobs: it shows that the data has arrived while the port is raw, and
    // it leaves the other five queued for the switch.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 1, 1), Bytes{0x01});
    ASSERT_EQ(Lib().SetPortType(handle, 0), 1);
    // The queue holds bytes as they were received and the XOR is applied when they are taken.
    // Unscrambling on arrival would have returned these five unchanged.
    EXPECT_EQ(Lib().ReadAvailable(handle), Scrambled({0x02, 0x03, 0x04, 0x05, 0x06}));

    // Arrives while framed, taken while raw: as received.
    peer.Send(0, sent);
    // The same order in reverse: the first byte is taken while framed and comes out XORed, and the
    // rest wait for the change to raw.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 1, 1), Scrambled({0x01}));
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    EXPECT_EQ(Lib().ReadAvailable(handle), (Bytes{0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiRead, FlushDropsWhatWasQueued) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "stale reply");
    // Reading the "s" makes sure the text is already in the queue. A flush before its arrival
    // would drop nothing, and "tale reply" would turn up later.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 1, 1), ToBytes("s"));
    EXPECT_EQ(Lib().Flush(handle), 1);
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
    peer.Send(0, "new");
    // An exact match also proves that no remainder of the old text stands before the new bytes.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 3), ToBytes("new"));
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiErrors, LoginRefusalOnAConnectionIsQueuedAndRecorded) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "%LOGFAIL\r\n");
    // Recognising a refusal does not consume it: the ten bytes still reach the reader. Reading
    // them first also ensures that the error has been recorded before it is queried.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 10), ToBytes("%LOGFAIL\r\n"));
    auto error = Lib().ErrorOf(handle);
    EXPECT_EQ(error.result, 1);
    EXPECT_EQ(error.text, "Invalid Password");
    EXPECT_EQ(error.code, 1);

    // A send that succeeds clears the flag; the message stays readable.
    EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("x")));
    error = Lib().ErrorOf(handle);
    EXPECT_EQ(error.result, 0);
    EXPECT_EQ(error.text, "Invalid Password");
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiErrors, LoginRefusalSplitOverTwoReadsIsNotRecognised) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.Send(0, "%LOG");
    // The first half is taken out before the second is sent. Sent back to back, TCP could deliver
    // both in one piece and the text would be recognised after all.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 4), ToBytes("%LOG"));
    peer.Send(0, "FAIL\r\n");
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 6), ToBytes("FAIL\r\n"));
    // Compared only for inequality, because this test does not fix which text a connection without
    // an error of its own reports.
    EXPECT_NE(Lib().ErrorOf(handle).text, "Invalid Password");
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetApiErrors, LongMessagesAreCutAndZeroFilled) {
    RefusingPort refusing;
    ASSERT_EQ(Lib().Open("127.0.0.1", refusing.Port(), 5000, 0), -1);
    char small[8];
    // Filled with a visible character so that zeros found later must have been written by the
    // library.
    std::memset(small, 'X', sizeof small);
    std::int32_t code = -1;
    EXPECT_EQ(Lib().LastError(-1, small, sizeof small, &code), 1);
    // Eight bytes hold the seven letters of "WinSock" and the terminator, so a long message is cut
    // one short of the buffer size and still ends in a zero.
    EXPECT_STREQ(small, "WinSock");
    char large[64];
    std::memset(large, 'X', sizeof large);
    EXPECT_EQ(Lib().LastError(-1, large, sizeof large, nullptr), 1);
    const std::string text = "WinSock error 10061: Connection refused.";
    EXPECT_EQ(std::string(large), text);
    // The text has 40 characters, so positions 40 to 63 must be zero: the rest of the buffer is
    // cleared, not just terminated.
    for (std::size_t i = text.size(); i < sizeof large; ++i) EXPECT_EQ(large[i], '\0') << i;
}

// Receive callback -------------------------------------------------------

struct CallbackLog {
    // Guards the three containers below, which the library's connection thread fills while the
    // test thread reads them.
    std::mutex mutex;
    std::vector<std::int32_t> contexts;
    Bytes bytes;
    std::vector<std::thread::id> threads;
};
// Global because the callback is a plain function pointer: besides the data it receives only a
// 32-bit context, which is too small for a pointer on 64-bit systems.
CallbackLog gCallbackLog;

// Copies the chunk before it returns, so nothing here relies on the library's buffer after the
// call. The calling convention macro must match the one the library uses for callbacks.
void CORVANE_TRANSPORT_CALL CollectChunk(std::int32_t context, const std::uint8_t* data, std::int32_t count) {
    std::lock_guard lock(gCallbackLog.mutex);
    gCallbackLog.contexts.push_back(context);
    gCallbackLog.bytes.insert(gCallbackLog.bytes.end(), data, data + count);
    gCallbackLog.threads.push_back(std::this_thread::get_id());
}

TEST(EthernetApiCallback, ChunksGoToTheCallbackUnscrambledInTheConnectionThread) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(Lib().SetPortType(handle, 1), 1);  // unscrambled whatever the port type
    ASSERT_TRUE(peer.WaitForConnections(1));
    {
        // Emptied before the callback is installed, so the byte counts waited for below start at
        // zero even when the test is repeated in one process.
        std::lock_guard lock(gCallbackLog.mutex);
        gCallbackLog.contexts.clear();
        gCallbackLog.bytes.clear();
        gCallbackLog.threads.clear();
    }
    Lib().ReceiveCallback(handle, CollectChunk, 77);
    peer.Send(0, Scrambled(ToBytes("hello")));
    // TCP may split the five bytes over several chunks, so the wait goes by the total and not by
    // the number of calls. The lock is released between polls to let the callback in.
    ASSERT_TRUE(Eventually([] {
        std::lock_guard lock(gCallbackLog.mutex);
        return gCallbackLog.bytes.size() >= 5;
    }));
    {
        std::lock_guard lock(gCallbackLog.mutex);
        EXPECT_EQ(gCallbackLog.bytes, ToBytes("hello"));
        for (const auto context : gCallbackLog.contexts) EXPECT_EQ(context, 77);
        // The callback runs outside the caller's thread, so whatever it shares with the caller
        // needs a lock.
        for (const auto id : gCallbackLog.threads) EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());  // nothing was queued besides

    // A refusal is recognised on the bytes as received, before unscrambling.
    peer.Send(0, "%LOGFAIL\r\n");
    // 15 is the 5 bytes of "hello" plus the 10 of the refusal line.
    ASSERT_TRUE(Eventually([] {
        std::lock_guard lock(gCallbackLog.mutex);
        return gCallbackLog.bytes.size() >= 15;
    }));
    EXPECT_EQ(Lib().ErrorOf(handle).text, "Invalid Password");
    {
        std::lock_guard lock(gCallbackLog.mutex);
        // The refusal was sent in plain text, so the unconditional XOR turns it into scrambled
        // bytes for the callback, although the library recognised it.
        EXPECT_EQ(Bytes(gCallbackLog.bytes.begin() + 5, gCallbackLog.bytes.end()),
                  Scrambled(ToBytes("%LOGFAIL\r\n")));
    }

    // A null callback sends later bytes back to the read queue; "back" then arrives as plain text
    // because the port type is still raw.
    Lib().ReceiveCallback(handle, nullptr, 0);
    peer.Send(0, "back");
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 4), ToBytes("back"));
    EXPECT_EQ(Lib().Close(handle), 1);
}

// Login ------------------------------------------------------------------

// A login port that answers the line "$LOG...\r\n" with `reply`.
LoopbackPeer::Responder AnswerLogin(std::string reply) {
    // Answers only once the line end is there, so a line arriving in pieces gets no early reply.
    // The size check keeps `size() - 2` from wrapping. `reply` is copied because the responder
    // outlives this call.
    return [reply](LoopbackPeer& peer, std::size_t connection, const Bytes& received) {
        if (received.size() >= 2 && received[received.size() - 2] == '\r' && received.back() == '\n') {
            peer.Send(connection, reply);
        }
    };
}

TEST(EthernetApiLogin, AcceptedLoginOpensTheWorkingConnection) {
    struct Case {
        const char* password;
        const char* line;
        const char* reply;
    };
    // The second case covers two edges: an empty password still sends a complete line, and a reply
    // is accepted by its beginning, even with other text after it and no line end.
    for (const Case& c : {Case{"secret", "$LOGsecret\r\n", "%LOGOK\r\n"}, Case{"", "$LOG\r\n", "%LOGOK and more"}}) {
        LoopbackPeer login(AnswerLogin(c.reply));
        LoopbackPeer working;
        const std::int32_t handle = Lib().OpenLogin("127.0.0.1", working.Port(), login.Port(), c.password, 5000, 0);
        ASSERT_GT(handle, 0) << c.reply;
        EXPECT_EQ(login.Received(0), ToBytes(c.line));
        EXPECT_TRUE(login.WaitForClientClose(0));  // the login connection is closed again
        EXPECT_TRUE(working.WaitForConnections(1));
        EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("?")));  // framed, on the working connection
        // The helper's default frame byte is 0, so one character gives 00 01 '?' before
        // scrambling. This also shows that the working connection starts out framed.
        EXPECT_EQ(working.WaitForBytes(0, 3), Scrambled({0x00, 0x01, '?'}));
        EXPECT_EQ(Lib().Close(handle), 1);
    }
}

TEST(EthernetApiLogin, RefusedOrStalledLoginFails) {
    // Shared by the three blocks below; the last check of the test proves that none of the failed
    // logins went on to open the working connection.
    LoopbackPeer working;
    {
        LoopbackPeer login(AnswerLogin("%LOGFAIL\r\n"));
        EXPECT_EQ(Lib().OpenLogin("127.0.0.1", working.Port(), login.Port(), "wrong", 5000, 0), -1);
        const auto error = Lib().ErrorOf(-1);
        EXPECT_EQ(error.result, 1);
        EXPECT_EQ(error.text, "Invalid Password");
        EXPECT_EQ(error.code, 1);
        EXPECT_TRUE(login.WaitForClientClose(0));
    }
    {
        // "%LOGO" and then nothing: refused when the reply wait ends, nothing new recorded.
        LoopbackPeer login(AnswerLogin("%LOGO"));
        // The short timeout keeps the wait for the missing "K" brief. The text checked next is
        // still the one recorded by the block above, so the order of the blocks matters.
        EXPECT_EQ(Lib().OpenLogin("127.0.0.1", working.Port(), login.Port(), "pw", 300, 0), -1);
        const auto error = Lib().ErrorOf(-1);
        EXPECT_EQ(error.text, "Invalid Password");
        EXPECT_EQ(error.code, 1);
        EXPECT_TRUE(login.WaitForClientClose(0));
    }
    {
        // No login port or no password: nothing is opened at all.
        LoopbackPeer login(AnswerLogin("%LOGOK\r\n"));
        EXPECT_EQ(Lib().OpenLogin("127.0.0.1", working.Port(), 0, "pw", 5000, 0), -1);
        // A null password is refused outright, whereas an empty one is a valid login, as the
        // accepted case shows.
        EXPECT_EQ(Lib().OpenLogin("127.0.0.1", working.Port(), login.Port(), nullptr, 5000, 0), -1);
        EXPECT_EQ(login.Accepted(), 0u);
    }
    EXPECT_EQ(working.Accepted(), 0u);
}

// Attacks -----------------------------------------------------------------

// A peer that keeps sending while nobody reads: the connection ends once a
// megabyte waits unread, with an error, instead of growing the process
// without limit.
TEST(EthernetApiAttack, StreamingPeerIsEndedAtTheUnreadLimit) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    EXPECT_TRUE(StreamUntilTheUnreadLimit(peer, Lib(), handle, Bytes(64 * 1024, 'z')));
    const auto error = Lib().ErrorOf(handle);
    EXPECT_EQ(error.result, 1);
    EXPECT_EQ(error.code, 4);  // ecReceive
    // Once the limit has ended the connection, sending is refused as well, while the bytes already
    // queued can still be read.
    EXPECT_FALSE(Lib().WriteBytes(handle, ToBytes("x")));
    const std::size_t unread = ReadAllQueued(Lib(), handle);
    // The chunk that crosses the limit is kept whole, so the total ends up above 1048576 but by no
    // more than one 65536-byte chunk, at most 1114112.
    EXPECT_GT(unread, 1048576u);
    EXPECT_LE(unread, 1048576u + 65536u);
    // A connection that ended by itself keeps its handle until the caller closes it, and that
    // close still succeeds.
    EXPECT_EQ(Lib().Close(handle), 1);
}

// Settings ---------------------------------------------------------------

TEST(EthernetApiSettings, ScramblingByteCanBeOverriddenAtLoad) {
    // With equal bytes the test would pass even if the override were ignored.
    ASSERT_NE(kKey, 0x3C);
    // Loading the same path again would return the module already in the process, with its
    // settings already read. A copy under another name is loaded afresh.
    const std::string copy = CopyOfLibrary(ETHERNETAPI_PATH, "scramble");
    corvane::testing::SetEnvironment(kScrambleByteVariable, "0x3C");
    {
        LibraryLoader other(copy);
        // Removed right after loading: the open and write below still use the new byte, so it was
        // read at load time, and later loads do not see it.
        corvane::testing::UnsetEnvironment(kScrambleByteVariable);
        LoopbackPeer peer;
        const std::int32_t handle = other.Open("127.0.0.1", peer.Port(), 5000, 0);
        ASSERT_GT(handle, 0);
        EXPECT_TRUE(other.WriteBytes(handle, {0x41}, 0x02));
        // With 0x3C the three bytes 02 01 41 travel as 3E 3D 7D.
        EXPECT_EQ(peer.WaitForBytes(0, 3), Scrambled({0x02, 0x01, 0x41}, 0x3C));
        EXPECT_EQ(other.Close(handle), 1);
    }
    // Done after the block so that the loader is gone first; Windows does not delete the file of a
    // library that is still loaded.
    std::filesystem::remove(copy);
}

}  // namespace
}  // namespace corvane::transport::testing
