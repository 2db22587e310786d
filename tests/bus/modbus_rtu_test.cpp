// Modbus RTU: the CRC, the read-only requests, the replies, the framer that
// finds the reply in the bytes as the converter's TCP segments bring them,
// and the texts a user types for a check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bus/modbus_rtu.h"

namespace corvane::bus {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using Bytes = std::vector<std::uint8_t>;
using State = ResponseFramer::State;

// Joins frames and noise into one stream, such as an echo followed by its reply.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Frames with their CRC as an independent implementation computed it; the
// ones printed in Modbus's own examples are marked.
const Bytes kRead1 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const Bytes kReadInput1 = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA};
const Bytes kRead3At6B = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};  // Modbus's example
const Bytes kRead3 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB};
// This function carries no data, so the request is just slave, function and CRC: four bytes.
const Bytes kReportId = {0x01, 0x11, 0xC0, 0x2C};
const Bytes kDeviceId = {0x01, 0x2B, 0x0E, 0x01, 0x00, 0x70, 0x77};
const Bytes kWrite = {0x01, 0x06, 0x00, 0x01, 0x00, 0x03, 0x98, 0x0B};  // one register, 6

// Slave 1, function 3, a byte count of 2, the register 0x1234 with its high byte first, then the
// CRC.
const Bytes kOneRegister = {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};
// The byte count is 6: three registers of two bytes each.
const Bytes kThreeRegisters = {0x01, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFD, 0x74};
// An exception answers with the function's top bit set, 0x83 for 3, and one byte of exception
// code, here 2.
const Bytes kIllegalAddress = {0x01, 0x83, 0x02, 0xC0, 0xF1};
// A byte count of 3, then the three bytes that DecodeReply returns as serverId.
const Bytes kServerId = {0x01, 0x11, 0x03, 0x2A, 0xFF, 0x41, 0x5D, 0x85};
// Three objects: "ACM", "X1" and an empty one.
const Bytes kIdentity = {0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 'A',
                         'C',  'M',  0x01, 0x02, 'X',  '1',  0x02, 0x00, 0x2E, 0x60};
const Bytes kWriteRefused = {0x01, 0x86, 0x02, 0xC3, 0xA1};

TEST(Crc, MatchesKnownValues) {
    struct Case {
        Bytes bytes;
        std::uint16_t crc;
    };
    // 0x4B37 is the well-known check value of this CRC for "123456789", and no bytes at all leave
    // the start value 0xFFFF. The other cases cut off a frame's last two bytes and expect them
    // back swapped: 84 0A on the wire is 0x0A84.
    for (const Case& c :
         {Case{Text("123456789"), 0x4B37}, Case{{}, 0xFFFF}, Case{Bytes(kRead1.begin(), kRead1.end() - 2), 0x0A84},
          Case{Bytes(kReadInput1.begin(), kReadInput1.end() - 2), 0xCA31},
          Case{Bytes(kRead3At6B.begin(), kRead3At6B.end() - 2), 0x8776}}) {
        EXPECT_EQ(Crc16(c.bytes), c.crc) << HexText(c.bytes);
    }
    // On the wire the low byte goes first.
    EXPECT_EQ(WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x01}), kReadInput1);
}

// A CRC detects every single flipped bit, including one in the CRC bytes themselves, so each bit
// of each frame is tried: 21 * 8 = 168 for kIdentity alone.
TEST(Crc, AnyChangedBitMakesTheFrameInvalid) {
    for (const Bytes& frame : {kRead1, kIdentity, kIllegalAddress}) {
        EXPECT_TRUE(CrcValid(frame)) << HexText(frame);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = frame;
                damaged[i] ^= static_cast<std::uint8_t>(1 << bit);
                EXPECT_FALSE(CrcValid(damaged)) << HexText(damaged);
            }
        }
    }
    // Too short to be a frame even when the CRC fits: an empty body is
    // FF FF, one byte and its CRC three bytes.
    EXPECT_FALSE(CrcValid(Bytes{0xFF, 0xFF}));
    EXPECT_FALSE(CrcValid(WithCrc({0x01})));
    EXPECT_TRUE(CrcValid(WithCrc({0x01, 0x02})));
}

TEST(Requests, AreBuiltForEachReadOnlyFunction) {
    struct Case {
        Request request;
        Bytes bytes;
    };
    // Address and count go out high byte first: 30000 is 75 30 and 125 is 00 7D. Functions 17 and
    // 43 ignore both fields. A function that is not read-only gives an empty result, which callers
    // must not take for a frame.
    for (const Case& c :
         {Case{{1, kReadHoldingRegisters, 0, 1}, kRead1}, Case{{1, kReadInputRegisters, 0, 1}, kReadInput1},
          Case{{0x11, kReadHoldingRegisters, 0x006B, 3}, kRead3At6B},
          Case{{247, kReadInputRegisters, 30000, 125}, {0xF7, 0x04, 0x75, 0x30, 0x00, 0x7D, 0x3E, 0xBE}},
          Case{{1, kReportServerId, 0, 1}, kReportId}, Case{{1, kEncapsulatedInterface, 0, 1}, kDeviceId},
          // Writes are never built here.
          Case{{1, 6, 1, 3}, {}}, Case{{1, 16, 0, 2}, {}}, Case{{1, 1, 0, 8}, {}}}) {
        EXPECT_EQ(HexText(BuildRequest(c.request)), HexText(c.bytes)) << int{c.request.function};
    }
}

TEST(Requests, OnlyReadsAreReadOnly) {
    for (const std::uint8_t function : {3, 4, 17, 43}) EXPECT_TRUE(IsReadOnlyFunction(function)) << int{function};
    // 0x83 and 0xAB are 3 and 43 with the exception bit set: the bit must not be masked off before
    // the check.
    for (const std::uint8_t function : {0, 1, 2, 5, 6, 8, 15, 16, 23, 0x83, 0xAB}) {
        EXPECT_FALSE(IsReadOnlyFunction(function)) << int{function};
    }
}

TEST(DecodeReply, ReadsRegistersBigEndian) {
    // The request is needed to judge a reply, since it says how many registers to expect.
    const auto one = DecodeReply(kOneRegister, kRead1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->slave, 1);
    EXPECT_EQ(one->function, 3);
    EXPECT_FALSE(one->exception);
    EXPECT_THAT(one->registers, ElementsAre(0x1234));

    const auto three = DecodeReply(kThreeRegisters, kRead3);
    ASSERT_TRUE(three);
    EXPECT_THAT(three->registers, ElementsAre(1, 2, 3));
}

TEST(DecodeReply, ReadsAnExceptionWithTheFunctionItAnswers) {
    const auto reply = DecodeReply(kIllegalAddress, kRead1);
    ASSERT_TRUE(reply);
    // The exception bit is taken off again: 0x83 is reported as function 3.
    EXPECT_EQ(reply->function, 3);
    EXPECT_EQ(reply->exception, 2);
    EXPECT_TRUE(reply->registers.empty());
    // A code the framer does not know still has its exception.
    const Bytes diagnostics = WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34});
    const auto refused = DecodeReply(WithCrc({0x01, 0x88, 0x01}), diagnostics);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->function, 8);
    EXPECT_EQ(refused->exception, 1);
}

TEST(DecodeReply, ReadsTheServerIdAndTheDeviceIdentification) {
    const auto server = DecodeReply(kServerId, kReportId);
    ASSERT_TRUE(server);
    // The count byte is dropped and the bytes behind it are handed over as they are, without
    // splitting off a status.
    EXPECT_THAT(server->serverId, ElementsAre(0x2A, 0xFF, 0x41));

    const auto identity = DecodeReply(kIdentity, kDeviceId);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->function, 43);
    // Each object is an id, a length and its text. The third has length 0 and must still be
    // listed, with an empty text.
    EXPECT_THAT(identity->objects, ElementsAre(Pair(0, "ACM"), Pair(1, "X1"), Pair(2, "")));
}

TEST(DecodeReply, RefusesWhatIsNotTheReply) {
    Bytes badCrc = kOneRegister;
    badCrc.back() ^= 1;
    struct Case {
        const char* why;
        Bytes frame;
        Bytes request;
    };
    // All but the first frame carry a valid CRC, so it is their content that gets them refused.
    // The overlong one has 3 + 252 + 2 = 257 bytes, one more than the 256 a frame may have. The
    // last case is a frame that matches its request exactly and is refused all the same, because
    // the length of a normal reply to function 8 is not known.
    for (const Case& c : {
             Case{"bad CRC", badCrc, kRead1},
             Case{"another slave", WithCrc({0x02, 0x03, 0x02, 0x12, 0x34}), kRead1},
             Case{"another function", WithCrc({0x01, 0x04, 0x02, 0x12, 0x34}), kRead1},
             Case{"three registers for one", kThreeRegisters, kRead1},
             Case{"one register for three", WithCrc({0x01, 0x03, 0x02, 0x00, 0x01}), kRead3},
             Case{"a byte beyond the count", WithCrc({0x01, 0x03, 0x02, 0x12, 0x34, 0x56}), kRead1},
             Case{"an exception one byte long", WithCrc({0x01, 0x83, 0x02, 0x00}), kRead1},
             Case{"one object fewer than counted",
                  WithCrc({0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 'A'}), kDeviceId},
             Case{"another MEI type", WithCrc({0x01, 0x2B, 0x0D, 0x01, 0x01, 0x00, 0x00, 0x00}), kDeviceId},
             Case{"a server id of no bytes", WithCrc({0x01, 0x11, 0x00}), kReportId},
             Case{"longer than a frame can be", WithCrc(Cat({{0x01, 0x11, 252}, Bytes(252, 0x41)})), kReportId},
             Case{"a request of another MEI type", kIdentity, WithCrc({0x01, 0x2B, 0x0D, 0x01, 0x00})},
             Case{"a code the framer does not know", WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34}),
                  WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34})},
         }) {
        EXPECT_FALSE(DecodeReply(c.frame, c.request)) << c.why;
    }
}

TEST(DecodeReply, ReadsTheRepliesOfWritesAndBitReads) {
    // Two registers from address 1: the count 2, then 4 bytes of data, 0x000A and 0x0102. The
    // reply repeats only the first six bytes, up to the count.
    const Bytes writeMany = WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02});
    const Bytes readCoils = WithCrc({0x01, 0x01, 0x00, 0x13, 0x00, 0x0A});  // ten coils: two bytes
    struct Case {
        Bytes frame;
        Bytes request;
        bool valid;
    };
    // The reply to a single write is a copy of the request, so the same frame serves as both.
    const Bytes writeCoil = WithCrc({0x01, 0x05, 0x00, 0x13, 0xFF, 0x00});
    // The number of bytes of a bit read follows from the request: ten coils need two bytes, so the
    // last case, with one byte, is refused although its CRC fits.
    for (const Case& c : {Case{kWrite, kWrite, true}, Case{writeCoil, writeCoil, true},
                          Case{WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x02}), writeMany, true},
                          Case{WithCrc({0x01, 0x01, 0x02, 0xCD, 0x01}), readCoils, true},
                          Case{WithCrc({0x01, 0x01, 0x01, 0xCD}), readCoils, false}}) {
        const auto reply = DecodeReply(c.frame, c.request);
        EXPECT_EQ(reply.has_value(), c.valid) << HexText(c.frame);
        if (reply) EXPECT_EQ(reply->function, c.request[1]);
    }
}

// What a framer ends with, to compare feeds cut differently.
struct Outcome {
    State state;
    Bytes frame;
    Bytes extra;
    Bytes received;
    bool echo;
    // Compares every member, so a single EXPECT_EQ covers all that the framer reports.
    bool operator==(const Outcome&) const = default;
};

// Lets gtest print an Outcome readably when a comparison fails; it has to be in the type's own
// namespace to be found.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "state " << static_cast<int>(o.state) << " frame [" << HexText(o.frame) << "] extra ["
               << HexText(o.extra) << "] received [" << HexText(o.received) << "] echo " << o.echo;
}

Outcome OutcomeOf(const ResponseFramer& framer) {
    return {framer.state(), framer.Frame(), framer.Extra(), framer.Received(), framer.EchoSeen()};
}

// A stream and what the framer makes of it. What it received is the stream
// without the echo; what follows the reply is Extra().
struct StreamCase {
    const char* name;
    // Also gives the length of the echo to strip when echo is set.
    Bytes request;
    Bytes stream;
    State state;
    Bytes frame;  // kComplete
    bool echo;
    // The bytes it takes to reach the final state (a write's copy is taken
    // for its reply at once, though a reply behind it may still take its place).
    std::size_t decidedAt;

    // Derives the rest from the case. "after the echo" has 8 + 11 = 19 bytes in its stream: the
    // request's 8 are dropped, 11 are received, the frame takes them all and nothing is extra.
    // "bytes after the reply" receives 14, of which the last 3 are extra. A garbled stream has no
    // extra, as there is no reply for it to follow.
    Outcome Expected() const {
        const Bytes received(stream.begin() + (echo ? static_cast<std::ptrdiff_t>(request.size()) : 0), stream.end());
        const Bytes extra = state == State::kComplete
                                ? Bytes(received.begin() + static_cast<std::ptrdiff_t>(frame.size()), received.end())
                                : Bytes{};
        return {state, frame, extra, received, echo};
    }
};

std::vector<StreamCase> StreamCases() {
    const Bytes noise = {0x00, 0xFF, 0x01};
    Bytes badCrc = kThreeRegisters;
    // Hits the CRC's low byte only: header and length stay plausible, so the fault can show only
    // once all 11 bytes are there.
    badCrc[badCrc.size() - 2] ^= 0x40;
    Bytes otherSlave = kThreeRegisters;
    // The CRC no longer fits either, but that plays no part: the first byte already rules the
    // frame out.
    otherSlave[0] = 0x02;
    const Bytes writeMany = WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02});
    const Bytes wroteMany = WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x02});
    // The server id's reply starts with the same four bytes as its request
    // (its byte count is the request's CRC low byte): with what follows not
    // a reply of its own, it is the reply, not an echo.
    Bytes sameStart = {0x01, 0x11, 0xC0, 0x2C};
    // The count 0xC0 promises 192 bytes. The 0x2C above is the first of them, so 191 are added,
    // and with header and CRC the frame has 3 + 192 + 2 = 197. The filler starts with 0x80, which
    // is not slave 1, so no separate reply can begin after the first four bytes.
    for (int i = 0; i < 0xC0 - 1; ++i) sameStart.push_back(static_cast<std::uint8_t>(0x80 + i % 64));
    sameStart = WithCrc(sameStart);
    Bytes sameStartBadCrc = sameStart;
    sameStartBadCrc.back() ^= 0x01;
    const State done = State::kComplete;
    const State garbled = State::kGarbled;
    // The last number is decidedAt. With an echo it is normally request plus reply: 8 + 11 = 19
    // for registers, 7 + 21 = 28 for the device identification, 13 + 8 = 21 for the write of
    // several. A wrong slave shows at byte 1 and a wrong byte count at byte 3, while a bad CRC
    // needs the whole frame. The write of one register is decided at 8 in every case, since its
    // copy may be the reply itself.
    return {
        {"registers", kRead3, kThreeRegisters, done, kThreeRegisters, false, 11},
        {"after the echo", kRead3, Cat({kRead3, kThreeRegisters}), done, kThreeRegisters, true, 19},
        {"exception", kRead1, kIllegalAddress, done, kIllegalAddress, false, 5},
        {"exception after the echo", kRead1, Cat({kRead1, kIllegalAddress}), done, kIllegalAddress, true, 13},
        {"device identification", kDeviceId, kIdentity, done, kIdentity, false, 21},
        {"device identification after the echo", kDeviceId, Cat({kDeviceId, kIdentity}), done, kIdentity, true, 28},
        {"server id after the echo", kReportId, Cat({kReportId, kServerId}), done, kServerId, true, 12},
        {"server id that starts like its request", kReportId, sameStart, done, sameStart, false, sameStart.size()},
        {"the same with a bad CRC", kReportId, sameStartBadCrc, garbled, {}, false, sameStartBadCrc.size()},
        {"bytes after the reply", kRead3, Cat({kThreeRegisters, noise}), done, kThreeRegisters, false, 11},
        {"another slave", kRead3, otherSlave, garbled, {}, false, 1},
        {"bad CRC", kRead3, badCrc, garbled, {}, false, 11},
        {"bad CRC after the echo", kRead3, Cat({kRead3, badCrc}), garbled, {}, true, 19},
        {"garbage first", kRead3, Cat({noise, kThreeRegisters}), garbled, {}, false, 1},
        {"three registers for one", kRead1, kThreeRegisters, garbled, {}, false, 3},
        // A write of one register is answered with a copy of itself.
        {"write answered", kWrite, kWrite, done, kWrite, false, 8},
        {"write echoed and answered", kWrite, Cat({kWrite, kWrite}), done, kWrite, true, 8},
        {"write echoed and refused", kWrite, Cat({kWrite, kWriteRefused}), done, kWriteRefused, true, 8},
        {"write answered, then noise", kWrite, Cat({kWrite, noise}), done, kWrite, false, 8},
        // A write of several registers: the reply has the request's first six bytes.
        {"write of several answered", writeMany, wroteMany, done, wroteMany, false, 8},
        {"write of several echoed and answered", writeMany, Cat({writeMany, wroteMany}), done, wroteMany, true, 21},
    };
}

TEST(Framer, FindsTheReplyInOneRead) {
    for (const StreamCase& c : StreamCases()) {
        ResponseFramer framer(c.request);
        EXPECT_EQ(framer.Feed(c.stream), c.state) << c.name;
        EXPECT_EQ(OutcomeOf(framer), c.Expected()) << c.name;
        if (c.state == State::kComplete) {
            // Asserted, because the next line dereferences the result.
            ASSERT_TRUE(framer.Result()) << c.name;
            EXPECT_EQ(framer.Result()->slave, c.request[0]) << c.name;
        } else {
            EXPECT_FALSE(framer.Result()) << c.name;
        }
    }
}

// However the stream is cut, the framer says the same, and says it as soon
// as the bytes allow: never before (a length known only object by object),
// never after.
TEST(Framer, TheCutDoesNotMatter) {
    for (const StreamCase& c : StreamCases()) {
        // The cut runs from 0 up to the full size, so an empty read before or after the stream is
        // covered as well.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            ResponseFramer framer(c.request);
            const State first = framer.Feed(std::span(c.stream).first(cut));
            EXPECT_EQ(first, cut < c.decidedAt ? State::kIncomplete : c.state) << c.name << " cut " << cut;
            // The first state need not be the last word. In "write echoed and refused" the framer
            // is complete after 8 bytes with the copy as its frame; the 5 bytes that follow turn
            // the copy into an echo and the exception into the frame.
            framer.Feed(std::span(c.stream).subspan(cut));
            EXPECT_EQ(OutcomeOf(framer), c.Expected()) << c.name << " cut " << cut;
        }
        ResponseFramer framer(c.request);
        // The span points at the loop variable, which is gone after each round, so the framer has
        // to keep its own copy of the bytes.
        for (const std::uint8_t b : c.stream) framer.Feed(std::span(&b, 1));
        EXPECT_EQ(OutcomeOf(framer), c.Expected()) << c.name << " byte by byte";
    }
}

TEST(Framer, TheEchoAloneIsNothingReceived) {
    // A slave that does not answer on a bus that echoes: the scan must call
    // it silent, not garbled.
    for (const Bytes& request : {kRead1, kReportId, kDeviceId}) {
        // Each beginning of the request is tried, not just the whole. Even a first byte that could
        // just as well start a reply must be held back from Received() while it still matches the
        // request. Writes are left out, because their copy counts as a reply.
        for (std::size_t length = 1; length <= request.size(); ++length) {
            ResponseFramer framer(request);
            EXPECT_EQ(framer.Feed(std::span(request).first(length)), State::kIncomplete) << HexText(request);
            EXPECT_TRUE(framer.Received().empty()) << HexText(request) << " " << length;
        }
    }
}

TEST(Framer, KeepsCollectingAfterItDecided) {
    ResponseFramer garbled(kRead1);
    // Slave 2 does not match the request's slave 1, so the first byte settles it; what comes later
    // is still collected but cannot change the state.
    EXPECT_EQ(garbled.Feed(Bytes{0x02, 0x03}), State::kGarbled);
    EXPECT_EQ(garbled.Feed(Bytes{0x02, 0x12, 0x34}), State::kGarbled);
    EXPECT_THAT(garbled.Received(), ElementsAre(0x02, 0x03, 0x02, 0x12, 0x34));

    ResponseFramer complete(kRead1);
    EXPECT_EQ(complete.Feed(kOneRegister), State::kComplete);
    // A second valid frame does not replace the first one here: without an echo the first is the
    // reply and the second is extra. Only the copy of a write gives way to a later frame.
    EXPECT_EQ(complete.Feed(kIllegalAddress), State::kComplete);
    EXPECT_EQ(complete.Frame(), kOneRegister);
    EXPECT_THAT(complete.Result()->registers, ElementsAre(0x1234));
    EXPECT_EQ(complete.Extra(), kIllegalAddress);
}

TEST(Framer, KnowsOnlyTheExceptionOfAnUnknownCode) {
    const Bytes diagnostics = WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34});
    ResponseFramer echoed(diagnostics);
    // The diagnostic's normal reply repeats it: a copy is taken for the
    // echo, and a second copy cannot be the reply.
    EXPECT_EQ(echoed.Feed(Cat({diagnostics, diagnostics})), State::kGarbled);
    EXPECT_TRUE(echoed.EchoSeen());

    ResponseFramer refused(diagnostics);
    // An exception has the same five bytes whatever the function, so it can be recognised even
    // where the normal reply's length is unknown.
    EXPECT_EQ(refused.Feed(WithCrc({0x01, 0x88, 0x01})), State::kComplete);
    EXPECT_EQ(refused.Result()->exception, 1);
}

TEST(Framer, NothingAnswersARequestTooShortToBeOne) {
    // With no slave and function to compare with, the framer gives up at once instead of waiting
    // for more. The first byte fed equals the one-byte request, yet it must not count as an echo.
    for (const Bytes& request : {Bytes{}, Bytes{0x01}}) {
        ResponseFramer framer(request);
        EXPECT_EQ(framer.Feed(Bytes{0x01, 0x03}), State::kGarbled);
        EXPECT_THAT(framer.Received(), ElementsAre(0x01, 0x03));
        EXPECT_FALSE(framer.EchoSeen());
    }
}

TEST(Framer, KeepsAtMostFourKilobytes) {
    const Bytes noise(10000, 0x55);
    ResponseFramer garbled(kRead1);
    garbled.Feed(noise);
    // The limit is on the total, not on each read: the first feed already fills the 4096 bytes and
    // the second adds nothing.
    garbled.Feed(noise);
    EXPECT_EQ(garbled.Received(), Bytes(4096, 0x55));

    ResponseFramer complete(kRead1);
    complete.Feed(Cat({kOneRegister, noise}));
    complete.Feed(noise);
    // Extra() has a limit of its own and is not cut from Received(): it holds 4096 bytes of noise,
    // while Received() holds the 7 bytes of the reply and only 4089 of noise.
    EXPECT_EQ(complete.Extra(), Bytes(4096, 0x55));
    EXPECT_EQ(Bytes(complete.Received().begin(), complete.Received().begin() + 7), kOneRegister);
    EXPECT_EQ(complete.Received().size(), 4096u);
}

TEST(HexBytes, TakesWhatUsersType) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // Spaces, tabs, commas and colons separate, alone or mixed, and may also stand at either end.
    // A group may hold several bytes, two digits each, and its 0x prefix, in either case, applies
    // to the whole group: 0x0103 is 01 03.
    for (const Case& c : {Case{"01 03 00 00 00 01", {1, 3, 0, 0, 0, 1}}, Case{"0103000000 01", {1, 3, 0, 0, 0, 1}},
                          Case{"0x01,0x03", {1, 3}}, Case{"0X0a:0xFf", {0x0A, 0xFF}}, Case{"aB\tcd", {0xAB, 0xCD}},
                          Case{" 0x0103 , 84:0A ", {1, 3, 0x84, 0x0A}}}) {
        std::string error;
        const auto bytes = ParseHexBytes(c.text, error);
        ASSERT_TRUE(bytes) << c.text << ": " << error;
        EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
}

TEST(HexBytes, RefusesAnythingElse) {
    // An odd digit is refused rather than padded, so "01 3" does not become 01 03. A prefix needs
    // digits behind it and may not be repeated, a newline is no separator although a tab is, and
    // text without any byte is an error, not an empty result.
    for (const char* text : {"1", "01 3", "010", "0x", "0x1", "01 0x", "01 zz", "01-02", "01;02", "0x0x01", "x01",
                             "01 03\n", "", "  , "}) {
        // Declared afresh for each text, so a message left by an earlier one cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(ParseHexBytes(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Texts, ShowBytes) {
    EXPECT_EQ(HexText(Bytes{}), "");
    EXPECT_EQ(HexText(Bytes{0x01, 0xAB, 0x00, 0xff}), "01 AB 00 FF");
    // One character for each byte, so positions stay aligned: 0x20 to 0x7E are shown as they are,
    // anything else as a dot.
    EXPECT_EQ(PrintableText(Bytes{'A', 0x00, '~', 0x7F, 0x80, ' ', 0x1F, 0xE9}), "A.~.. ..");
}

TEST(SlaveList, TakesNumbersAndRanges) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> slaves;
    };
    std::vector<std::uint8_t> all;
    // An int counter, narrowed only when stored; 247 is the highest slave address Modbus allows.
    for (int s = 1; s <= 247; ++s) all.push_back(static_cast<std::uint8_t>(s));
    // The result is sorted and free of duplicates, whatever the order typed: "5,3,5,3-4" gives 3,
    // 4, 5, and overlapping ranges merge. Blanks around numbers, dashes and commas are ignored.
    for (const Case& c : {Case{"1-10,17, 247", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 247}}, Case{"5,3,5,3-4", {3, 4, 5}},
                          Case{" 1 - 3 ", {1, 2, 3}}, Case{"7-7", {7}}, Case{"247", {247}}, Case{"1-247", all},
                          Case{"200-247,1-247", all}}) {
        std::string error;
        const auto slaves = ParseSlaveList(c.text, error);
        ASSERT_TRUE(slaves) << c.text << ": " << error;
        EXPECT_THAT(*slaves, ElementsAreArray(c.slaves)) << c.text;
    }
}

TEST(SlaveList, RefusesWhatIsNoSlave) {
    // Address 0 is Modbus's broadcast, which no slave answers, and those above 247 are reserved. A
    // range with one end outside is refused as a whole, not clipped, and "10-1" is not turned
    // round. Empty items are errors, a blank does not separate numbers, and only plain decimal
    // digits count.
    for (const char* text : {"0", "248", "1-248", "0-5", "10-1", "", " ", "1,,2", "1,", ",1", "a", "1-", "-3", "1-2-3",
                             "1 2", "+1", "1000", "0x10"}) {
        std::string error;
        EXPECT_FALSE(ParseSlaveList(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A byte takes ten bits on the line, start and stop bits included: at 10000 baud that is 10 *
// 1000000 / 10000 = 1000 microseconds. Eight bytes at 9600 take 8333.3, so the tolerance of 1
// accepts rounding either way.
TEST(WireTime, TenBitsAByte) {
    EXPECT_EQ(WireTimeUs(1, 10000), 1000u);
    EXPECT_EQ(WireTimeUs(256, 10000), 256000u);
    EXPECT_NEAR(static_cast<double>(WireTimeUs(8, 9600)), 8 * 10 * 1e6 / 9600, 1.0);
    EXPECT_NEAR(static_cast<double>(WireTimeUs(8, 115200)), 8 * 10 * 1e6 / 115200, 1.0);
    EXPECT_EQ(WireTimeUs(0, 9600), 0u);
}

// 3.5 characters of ten bits are 35 bits: 3500 microseconds at 10000 baud, about 1823 at 19200.
// Above that the gap stays at 1750 whatever the speed; by the formula, 38400 would give only about
// 911.
TEST(WireTime, TheFrameGapIsThreeAndAHalfCharactersUpTo19200) {
    EXPECT_EQ(FrameGapUs(10000), 3500u);
    EXPECT_NEAR(static_cast<double>(FrameGapUs(9600)), 35 * 1e6 / 9600, 1.0);
    EXPECT_NEAR(static_cast<double>(FrameGapUs(19200)), 35 * 1e6 / 19200, 1.0);
    for (const std::uint32_t baud : {19201u, 38400u, 115200u, 921600u}) EXPECT_EQ(FrameGapUs(baud), 1750u) << baud;
}

}  // namespace
}  // namespace corvane::bus
