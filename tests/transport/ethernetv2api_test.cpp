// The second-generation library, loaded with dlopen (LoadLibrary) and driven through its
// exported functions against loopback peers that speak cipher frames.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/crypto/aes_cbc.h"
#include "platform/system/local_time.h"
#include "platform/system/thread_util.h"
#include "platform/system/user_folders.h"
#include "support/process_env.h"
#include "transport/framing.h"
#include "transport/library_test_support.h"
#include "transport/loopback_peer.h"
#include "transport/settings.h"
#include "transport/trace_log.h"

namespace corvane::transport::testing {
namespace {

namespace fs = std::filesystem;

// The trace files of this test process go below a folder of its own, set
// before the library is loaded and before any thread runs. Windows gives the
// library the user's own application-data folder, which is left as it is:
// there the tests read only what was appended to today's file after the start.
class TraceFolder : public ::testing::Environment {
public:
    // Runs before the first test and so before the first call of Lib(), which is what makes the
    // library see the changed environment.
    void SetUp() override {
#ifdef _WIN32
        root = platform::RoamingAppDataFolder();
        std::error_code error;
        const auto size = fs::file_size(TodaysFile(), error);
        // A missing file is the normal case on the first run of a day; the error then means that
        // everything in it will be new, so reading starts at 0.
        startSize = error ? 0 : size;
#else
        // The process id keeps parallel runs apart. Ids are reused, so a folder left by an earlier
        // process is removed before it could add old lines to the trace.
        root = fs::temp_directory_path() / ("corvane-v2-" + std::to_string(corvane::testing::ProcessId()));
        fs::remove_all(root);
        corvane::testing::SetEnvironment("XDG_DATA_HOME", root.string());
#endif
    }
#ifndef _WIN32
    // Left out on Windows, where `root` is the user's real data folder and must not be deleted.
    void TearDown() override { fs::remove_all(root); }
#endif
    // Must name the same file the library writes to, so both the folder names and the file name
    // rule have to follow the library.
    static fs::path TodaysFile() {
        return root / "Brenmoor" / "ErrorLog" / TraceLog::FileName(platform::LocalTimeNow().day);
    }
    static inline fs::path root;
    // Stays 0 outside Windows, where the folder starts empty and the whole file belongs to this
    // process.
    static inline std::uintmax_t startSize = 0;
};
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const kTraceFolder = ::testing::AddGlobalTestEnvironment(new TraceFolder);

// Loading must wait for the trace folder to be set, so this may be called from tests and their
// helpers but not from the initialiser of a global.
const LibraryLoader& Lib() {
    static LibraryLoader lib(ETHERNETV2API_PATH);
    return lib;
}

// Has to hold the key the library uses when none is configured. It is created once, even if a
// peer's responder thread is the first to ask for it.
const platform::Aes128Cbc& DefaultCipher() {
    static const auto cipher = platform::CreateAes128Cbc(*ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E08"));
    return *cipher;
}

// Two random bytes lead the plaintext, so equal payloads give different frames. A test that
// compares raw bytes must keep the frame it sent instead of building it again.
Bytes Frame(const Bytes& payload, std::uint8_t frameByte = 2) {
    std::array<std::uint8_t, 2> lead{};
    platform::FillRandom(lead);
    return *BuildCipherFrame(DefaultCipher(), frameByte, payload, lead);
}

// Splits what a peer received into frames and decrypts each with the default key.
struct Decoded {
    // The three vectors grow together: entry i of each describes the i-th frame, and its size
    // includes the 3-byte header.
    std::vector<std::uint8_t> frameBytes;
    std::vector<Bytes> payloads;
    std::vector<std::size_t> sizes;
};
Decoded Decode(const Bytes& stream, const platform::Aes128Cbc& cipher = DefaultCipher()) {
    Decoded decoded;
    std::size_t at = 0;
    // `at` never passes the end of the stream, so the unsigned subtraction cannot wrap. Fewer than
    // three remaining bytes cannot hold a header.
    while (stream.size() - at >= 3) {
        // The length is sent high byte first: 1 and 16 give 272, so that frame takes 275 bytes
        // with its header.
        const std::size_t length = (static_cast<std::size_t>(stream[at + 1]) << 8) | stream[at + 2];
        // An incomplete last frame is left out, so a caller sees it as a missing entry and not as
        // a wrong one.
        if (stream.size() - at < 3 + length) break;
        decoded.frameBytes.push_back(stream[at]);
        decoded.sizes.push_back(3 + length);
        auto body = DecryptFrameBody(cipher, std::span(stream).subspan(at + 3, length));
        decoded.payloads.push_back(body ? *body : Bytes{'?', '?'});
        at += 3 + length;
    }
    return decoded;
}

std::int32_t OpenTo(const LoopbackPeer& peer, std::int32_t timeoutMs = 5000) {
    return Lib().Open("127.0.0.1", peer.Port(), timeoutMs, 1);
}

TEST(EthernetV2Api, FrameSizesFollowThePayloadAnd256IsRefused) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    // 13 and 14 lie on either side of a block boundary. With the two lead bytes, 13 makes 15 and
    // pads to 16, while 14 makes 16 and needs a further block of padding, giving 32. 255 becomes
    // 272 and an empty payload 16.
    std::vector<Bytes> payloads{Bytes(13, 'a'), Bytes(14, 'b'), Bytes(255, 'c'), Bytes{}};
    std::size_t total = 0;
    for (const Bytes& payload : payloads) {
        std::uint32_t written = 0;
        EXPECT_EQ(Lib().Write(handle, payload.data(), static_cast<std::uint32_t>(payload.size()), &written, 2), 1);
        EXPECT_EQ(written, payload.size());
        total += 3 + CipherLength(payload.size());
    }
    const Bytes tooLong(256, 'd');
    // Nothing is added to `total` for the refused write, so any bytes it sent would upset the
    // frames decoded below.
    EXPECT_EQ(Lib().Write(handle, tooLong.data(), 256, nullptr, 2), 0);
    // The port type is kept but changes nothing on the wire.
    EXPECT_EQ(Lib().SetPortType(handle, 1), 1);
    EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("raw?"), 9));
    // Four payload bytes and two lead bytes pad to 16, and the header makes 19: still a full frame
    // although the port type was set to 1.
    total += 19;

    const Decoded decoded = Decode(peer.WaitForBytes(0, total));
    EXPECT_EQ(decoded.sizes, (std::vector<std::size_t>{19, 35, 275, 19, 19}));
    EXPECT_EQ(decoded.frameBytes, (std::vector<std::uint8_t>{2, 2, 2, 2, 9}));
    payloads.push_back(ToBytes("raw?"));
    EXPECT_EQ(decoded.payloads, payloads);
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2Api, SamePayloadTwiceGivesDifferentCiphertexts) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    // With random lead bytes, eight equal frames are never all alike.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("same"), 2));
    const Bytes stream = peer.WaitForBytes(0, 8 * 19);
    // Has to stop the test on failure, because the slices below assume all 152 bytes are there.
    ASSERT_EQ(stream.size(), 8u * 19);
    std::set<Bytes> distinct;
    for (std::size_t i = 0; i < 8; ++i) distinct.insert(Bytes(stream.begin() + i * 19, stream.begin() + (i + 1) * 19));
    // Asks for more than one distinct frame and not for eight, because two random leads may happen
    // to be equal. Frame byte and length are the same throughout, so a difference must lie in the
    // ciphertext.
    EXPECT_GT(distinct.size(), 1u);
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2Api, FramesAreReassembledHoweverTheyArrive) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));

    // Two frames in one read.
    Bytes both = Frame(ToBytes("first"));
    const Bytes second = Frame(ToBytes("second"));
    both.insert(both.end(), second.begin(), second.end());
    peer.Send(0, both);
    // 5 and 6 bytes come out as one run of 11: the reader gets joined payloads and cannot see
    // where a frame ended.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 11), ToBytes("firstsecond"));

    // One frame, one byte per read: nothing until its last byte.
    const Bytes slow = Frame(ToBytes("slowly"));
    peer.SendByteByByte(0, std::span(slow).first(slow.size() - 1), 2);
    // Gives the library time to take in the bytes sent so far; without the pause an empty read
    // might only mean that they had not arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
    peer.SendByteByByte(0, std::span(slow).last(1), 0);
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 6), ToBytes("slowly"));

    // Flush empties the queue; a partial frame waiting for its rest is kept.
    const Bytes kept = Frame(ToBytes("kept"));
    peer.Send(0, Frame(ToBytes("dropped")));
    // Five bytes are the header and the first two of 16 ciphertext bytes, so the frame's length is
    // known but it cannot be decrypted yet.
    peer.Send(0, std::span(kept).first(5));
    // Getting the "d" shows that the first frame is decoded and queued, so the flush has "ropped"
    // to discard.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 1, 1), ToBytes("d"));
    EXPECT_EQ(Lib().Flush(handle), 1);
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
    // The remaining 14 bytes complete the frame only if the first five survived the flush;
    // otherwise they would be misread as a new header.
    peer.Send(0, std::span(kept).subspan(5));
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 4), ToBytes("kept"));
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2Api, MalformedFramesAreDroppedAndTheConnectionGoesOn) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    // Encrypted without padding, the block decrypts correctly but ends in a zero byte, which is
    // not a valid PKCS#7 padding count.
    const Bytes badPad = *DefaultCipher().Encrypt(kZeroIv, Bytes(16, 0), platform::CipherPadding::kNone);
    // Here the padding is valid but only one byte is left after removing it, too few for the two
    // lead bytes.
    const Bytes shortPlain = *DefaultCipher().Encrypt(kZeroIv, Bytes{7}, platform::CipherPadding::kPkcs7);
    Bytes stream{2, 0, 0};                         // length 0
    stream.insert(stream.end(), {2, 0, 5, 1, 2, 3, 4, 5});  // length not a multiple of 16
    stream.insert(stream.end(), {2, 0, 16});
    stream.insert(stream.end(), badPad.begin(), badPad.end());
    stream.insert(stream.end(), {2, 0, 16});
    stream.insert(stream.end(), shortPlain.begin(), shortPlain.end());
    const Bytes good = Frame(ToBytes("good"));
    stream.insert(stream.end(), good.begin(), good.end());
    peer.Send(0, stream);
    // The good frame is found only if each bad one was skipped by exactly its header and stated
    // length. Four bad frames also stay well below the 64 that end a connection.
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 4), ToBytes("good"));
    EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("still here"), 2));
    EXPECT_EQ(Decode(peer.WaitForBytes(0, 19)).payloads, std::vector<Bytes>{ToBytes("still here")});
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2Api, PeerClosingMidFrameLeavesNothingToRead) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    const Bytes frame = Frame(ToBytes("cut off"));
    // Ten of the frame's 19 bytes: the header and seven bytes of ciphertext.
    peer.Send(0, std::span(frame).first(10));
    peer.Close(0);
    // Once the connection is gone a write is refused without a new error.
    EXPECT_TRUE(Eventually([&] { return !Lib().WriteBytes(handle, ToBytes("x"), 2); }));
    // The partial frame is dropped with the connection and never appears as data.
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2Api, RefusedConnectAndInvalidHandles) {
    RefusingPort refusing;
    EXPECT_EQ(Lib().Open("127.0.0.1", refusing.Port(), 5000, 0), -1);
    const auto error = Lib().ErrorOf(-1);
    EXPECT_EQ(error.result, 1);
    EXPECT_EQ(error.text, "WinSock error 10061: Connection refused.");
    EXPECT_EQ(error.code, 1);
    LoopbackPeer peer;
    // A zero timeout fails with code 0 but leaves the text of the refused connect in place, the
    // same rule the first-generation test checks.
    EXPECT_EQ(OpenTo(peer, 0), -1);
    EXPECT_EQ(Lib().ErrorOf(-1).code, 0);
    EXPECT_EQ(Lib().ErrorOf(-1).text, "WinSock error 10061: Connection refused.");

    for (const std::int32_t handle : {-1, 4242}) {
        platform::SetThreadErrorValue(0);
        EXPECT_EQ(Lib().Close(handle), 0);
        EXPECT_EQ(platform::GetThreadErrorValue(), 6u);
        platform::SetThreadErrorValue(0);
        EXPECT_EQ(Lib().Flush(handle), 0);
        EXPECT_EQ(platform::GetThreadErrorValue(), 6u);
        platform::SetThreadErrorValue(0);
        // An empty result alone could also mean an empty queue; the error value 6 is what marks
        // the handle as unknown.
        EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
        EXPECT_EQ(platform::GetThreadErrorValue(), 6u);
    }
}

// Receive callback -------------------------------------------------------

std::mutex gChunksMutex;
// Written by the library's connection thread and read by the test, so it is touched only under the
// mutex above.
Bytes gChunks;

void CORVANE_TRANSPORT_CALL CollectRaw(std::int32_t context, const std::uint8_t* data, std::int32_t count) {
    std::lock_guard lock(gChunksMutex);
    // Chunks with another context are ignored, so a context passed on wrongly shows up as a wait
    // that never completes.
    if (context == 5) gChunks.insert(gChunks.end(), data, data + count);
}

TEST(EthernetV2Api, CallbackGetsTheFramesAsTheyArrive) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    {
        std::lock_guard lock(gChunksMutex);
        gChunks.clear();
    }
    Lib().ReceiveCallback(handle, CollectRaw, 5);
    // Kept for the comparison, because a second call of Frame with the same text would give other
    // bytes.
    const Bytes frame = Frame(ToBytes("raw frame"));
    peer.Send(0, frame);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(gChunksMutex);
        return gChunks.size() >= frame.size();
    }));
    {
        std::lock_guard lock(gChunksMutex);
        EXPECT_EQ(gChunks, frame);  // still framed and encrypted
    }
    EXPECT_TRUE(Lib().ReadAvailable(handle).empty());
    Lib().ReceiveCallback(handle, nullptr, 0);
    // Decoding resumes once the callback is removed: this frame comes out of the read queue as its
    // plain payload.
    peer.Send(0, Frame(ToBytes("queued")));
    EXPECT_EQ(ReadAtLeast(Lib(), handle, 6), ToBytes("queued"));
    EXPECT_EQ(Lib().Close(handle), 1);
}

// Login ------------------------------------------------------------------

// Answers a login frame with a frame carrying `reply`.
LoopbackPeer::Responder AnswerLogin(Bytes reply) {
    // A login carries 11 payload bytes; with two lead bytes they pad to 16, and the header makes
    // 19. Requiring that exact size avoids answering half a frame.
    return [reply](LoopbackPeer& peer, std::size_t connection, const Bytes& received) {
        if (received.size() == 19) peer.Send(connection, Frame(reply, 2));
    };
}

TEST(EthernetV2ApiLogin, AcceptedLoginKeepsTheOneConnection) {
    struct Case {
        const char* password;
        Bytes payload;
    };
    // The payload is 1, 0, 8 and then exactly eight password bytes: "abc" is filled up with five
    // zeros, and "123456789012" is cut after the 8.
    for (const Case& c : {Case{"abc", {1, 0, 8, 'a', 'b', 'c', 0, 0, 0, 0, 0}},
                          Case{"123456789012", {1, 0, 8, '1', '2', '3', '4', '5', '6', '7', '8'}}}) {
        // The last byte of the reply decides: 1 accepts the login here, and 0 refuses it in the
        // next test.
        LoopbackPeer peer(AnswerLogin({129, 0, 1, 1}));
        // Nothing listens for this test on 9999. The login succeeds all the same because it is
        // sent over the connection to the first port.
        const std::int32_t handle = Lib().OpenLogin("127.0.0.1", peer.Port(), 9999, c.password, 5000, 0);
        ASSERT_GT(handle, 0) << c.password;
        const Decoded login = Decode(peer.Received(0));
        ASSERT_EQ(login.payloads.size(), 1u);
        EXPECT_EQ(login.frameBytes[0], 2);
        EXPECT_EQ(login.payloads[0], c.payload);
        EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("next"), 2));
        // 38 bytes are two frames of 19, the login and "next", which shows that both travelled on
        // the same connection.
        EXPECT_EQ(Decode(peer.WaitForBytes(0, 38)).payloads.size(), 2u);
        EXPECT_EQ(peer.Accepted(), 1u);
        EXPECT_EQ(Lib().Close(handle), 1);
    }
}

TEST(EthernetV2ApiLogin, RefusedLoginClosesTheConnection) {
    LoopbackPeer peer(AnswerLogin({129, 0, 1, 0}));
    // A login port of 0 does not prevent the attempt in this library; the failure comes from the
    // peer's answer, as the recorded text shows.
    EXPECT_EQ(Lib().OpenLogin("127.0.0.1", peer.Port(), 0, "wrong", 5000, 0), -1);
    const auto error = Lib().ErrorOf(-1);
    EXPECT_EQ(error.result, 1);
    EXPECT_EQ(error.text, "Invalid Password");
    EXPECT_EQ(error.code, 1);
    EXPECT_TRUE(peer.WaitForClientClose(0));
}

// Concurrency ------------------------------------------------------------

TEST(EthernetV2Api, CallersInSeveralThreadsShareTheLibrary) {
    LoopbackPeer peer([](LoopbackPeer& self, std::size_t connection, const Bytes& received) {
        // A "ping" frame is 19 bytes, so a size that is not a multiple of 19 means that part of a
        // frame is still on its way, and it gets no answer yet.
        if (received.size() % 19 == 0) self.Send(connection, Frame(ToBytes("ack")));
    });
    // Each round opens a handle of its own, so the two threads share the library but not a
    // connection. Waiting for the "ack" before the next "ping" keeps requests from running
    // together.
    auto worker = [&] {
        for (int round = 0; round < 3; ++round) {
            const std::int32_t handle = OpenTo(peer);
            ASSERT_GT(handle, 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(Lib().WriteBytes(handle, ToBytes("ping"), 2));
                EXPECT_EQ(ReadAtLeast(Lib(), handle, 3), ToBytes("ack"));
            }
            EXPECT_EQ(Lib().Close(handle), 1);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    // Both threads must end before `peer` and `worker`, which they use by reference, go out of
    // scope.
    a.join();
    b.join();
}

// Trace file and settings ------------------------------------------------

std::string TodaysTrace() {
    // Opened anew at each call to include what was written since. Binary mode keeps the offset
    // below a true byte count on Windows too.
    std::ifstream in(TraceFolder::TodaysFile(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(TraceFolder::startSize));
    std::stringstream text;
    text << in.rdbuf();
    std::string lines = text.str();
    std::erase(lines, '\r');  // Windows ends the lines with CR LF
    return lines;
}

TEST(EthernetV2ApiTrace, OpensClosesAndErrorsAreTraced) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Lib().Close(handle), 1);
    RefusingPort refusing;
    EXPECT_EQ(Lib().Open("127.0.0.1", refusing.Port(), 5000, 0), -1);

    const std::string trace = TodaysTrace();
    const std::regex line(R"(\d\d:\d\d:\d\d:\d\d\d: (.*))");
    std::vector<std::string> messages;
    std::istringstream lines(trace);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        // Lines of other tests in this process are checked as well, so a line without the time
        // stamp anywhere in the trace fails here.
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        messages.push_back(match[1]);
    }
    // Searches for a message anywhere, because lines of other tests may stand before and between
    // those of this one.
    auto has = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
    EXPECT_TRUE(has("Opening 127.0.0.1"));
    EXPECT_TRUE(has("Closing 127.0.0.1"));
    EXPECT_TRUE(has("WinSock error 10061: Connection refused."));
}

// Every "Dropped ..." line of this process's trace, and the count each says.
std::vector<std::size_t> DroppedCounts() {
    std::vector<std::size_t> counts;
    std::istringstream lines(TodaysTrace());
    const std::regex dropped(R"(.*: Dropped (\d+) invalid frame\(s\) from .*)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // Other trace lines are passed over. A line saying "Dropped 64 invalid frame(s) from ..."
        // adds 64 to the list.
        if (std::regex_match(line, match, dropped)) counts.push_back(std::stoul(match[1]));
    }
    return counts;
}

// A peer that floods the connection with empty 3-byte frames no longer
// floods the trace file: the dropped frames are said once (with their
// count), the connection ends at the limit with an error, and the trace
// gains a few lines, not one per read.
TEST(EthernetV2ApiAttack, EmptyFrameFloodEndsTheConnectionAndKeepsTheTraceShort) {
    // Taken first because other tests, such as the one with malformed frames, leave lines of this
    // kind in the same trace.
    const std::size_t droppedBefore = DroppedCounts().size();
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    Bytes flood;
    // One round is 60000 bytes; twenty rounds offer 400000 empty frames, far more than the 64 at
    // which the connection ends.
    for (int i = 0; i < 20000; ++i) flood.insert(flood.end(), {2, 0, 0});
    // Sends from its own thread so that the test can watch for the error while the flood is still
    // going on.
    std::thread flooder([&] {
        for (int round = 0; round < 20; ++round) peer.Send(0, flood);
    });
    EXPECT_TRUE(Eventually([&] { return Lib().ErrorOf(handle).text == "Connection ended: 64 invalid frames received"; }));
    // Polled separately, since the error text may be visible shortly before writes are refused.
    EXPECT_TRUE(Eventually([&] { return !Lib().WriteBytes(handle, ToBytes("x"), 2); }));
    const auto error = Lib().ErrorOf(handle);
    EXPECT_EQ(error.code, 4);  // ecReceive
    EXPECT_EQ(Lib().Close(handle), 1);
    // Joined after the close, so that a send still held up by a full connection can end instead of
    // blocking the test.
    flooder.join();
    const std::vector<std::size_t> counts = DroppedCounts();
    ASSERT_GT(counts.size(), droppedBefore);
    // Two new lines are allowed because the count may be reported in parts; one line per read
    // would far exceed that.
    EXPECT_LE(counts.size() - droppedBefore, 2u);
    std::size_t dropped = 0;
    // Adds up the new lines only, so the 64 frames are found whether they were reported in one
    // line or in two.
    for (std::size_t i = droppedBefore; i < counts.size(); ++i) dropped += counts[i];
    EXPECT_GE(dropped, 64u);
}

// A peer that keeps sending valid frames while nobody reads: the connection
// ends once a megabyte waits unread, with an error, instead of growing the
// process without limit.
TEST(EthernetV2ApiAttack, StreamingPeerIsEndedAtTheUnreadLimit) {
    LoopbackPeer peer;
    const std::int32_t handle = OpenTo(peer);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(peer.WaitForConnections(1));
    Bytes frames;
    for (int i = 0; i < 256; ++i) {
        // 256 frames of 275 bytes carry 65280 payload bytes, so a repeated send comes to the
        // unread limit after about 17 rounds.
        const Bytes frame = Frame(Bytes(255, static_cast<std::uint8_t>(i)));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(StreamUntilTheUnreadLimit(peer, Lib(), handle, frames));
    EXPECT_EQ(Lib().ErrorOf(handle).code, 4);  // ecReceive
    // What is read back is decoded payload, without headers and padding. Only the upper bound is
    // checked here.
    EXPECT_LE(ReadAllQueued(Lib(), handle), 1048576u + 65536u);
    EXPECT_EQ(Lib().Close(handle), 1);
}

TEST(EthernetV2ApiSettings, CipherKeyCanBeOverriddenAtLoad) {
    const std::string keyText = "000102030405060708090A0B0C0D0E0F";
    // A library already loaded from the original path would keep its key, so the override needs a
    // copy that is loaded afresh.
    const std::string copy = CopyOfLibrary(ETHERNETV2API_PATH, "key");
    corvane::testing::SetEnvironment(kCipherKeyVariable, keyText);
    {
        LibraryLoader other(copy);
        // The key is read while loading, so the variable can go before the connection is opened.
        corvane::testing::UnsetEnvironment(kCipherKeyVariable);
        LoopbackPeer peer;
        const std::int32_t handle = other.Open("127.0.0.1", peer.Port(), 5000, 0);
        ASSERT_GT(handle, 0);
        EXPECT_TRUE(other.WriteBytes(handle, ToBytes("keyed"), 2));
        const Bytes stream = peer.WaitForBytes(0, 19);
        const auto otherCipher = platform::CreateAes128Cbc(*ParseCipherKey(keyText));
        EXPECT_EQ(Decode(stream, *otherCipher).payloads, std::vector<Bytes>{ToBytes("keyed")});
        // The counter-check: the default key must not recover the text, otherwise the override
        // would have had no effect.
        EXPECT_NE(Decode(stream).payloads, std::vector<Bytes>{ToBytes("keyed")});
        EXPECT_EQ(other.Close(handle), 1);
    }
    // Removed only after the block has ended and the loader of the copy is gone.
    fs::remove(copy);
}

}  // namespace
}  // namespace corvane::transport::testing
