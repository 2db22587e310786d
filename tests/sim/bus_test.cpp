// The RS-485 bus behind a simulated converter, on explicit times: the slaves'
// exact replies, when they reach the data client, collisions, faults, talkers,
// a misframed line and how the bytes are packed into TCP segments.
#include "sim/core/bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr Micros us(std::int64_t n) { return Micros(n); }

// "01 03 00 00" as bytes.
Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    for (std::string pair; in >> pair;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

std::string HexText(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", byte);
        text += pair;
    }
    return text;
}

// Where the first run of 4 to 256 bytes of `stream` that ends in the CRC of
// the bytes before it lies ("offset:length"); empty when there is none.
std::string FirstValidFrame(const Bytes& stream) {
    for (std::size_t start = 0; start < stream.size(); ++start) {
        std::uint16_t crc = 0xFFFF;
        // bytes start..end are the data (2 to 254 of them), the two after them the CRC
        for (std::size_t end = start; end + 2 < stream.size() && end - start < 254; ++end) {
            crc ^= stream[end];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
            if (end > start && stream[end + 1] == (crc & 0xFF) && stream[end + 2] == (crc >> 8)) {
                return std::to_string(start) + ":" + std::to_string(end + 3 - start);
            }
        }
    }
    return {};
}

struct Delivery {
    Micros at;  // when the shell's Advance returned it
    Segment segment;
};

// Runs `bus` as the socket shell does: Advance at each time NextDue names, up to `until`.
std::vector<Delivery> RunUntil(Bus& bus, Micros until) {
    std::vector<Delivery> deliveries;
    for (std::optional<Micros> next = bus.NextDue(); next && *next <= until; next = bus.NextDue()) {
        for (Segment& segment : bus.Advance(*next)) deliveries.push_back({*next, std::move(segment)});
    }
    for (Segment& segment : bus.Advance(until)) deliveries.push_back({until, std::move(segment)});
    return deliveries;
}

// The segments' bytes, each as hexadecimal text.
std::vector<std::string> Texts(const std::vector<Delivery>& deliveries) {
    std::vector<std::string> texts;
    for (const Delivery& d : deliveries) texts.push_back(HexText(d.segment.bytes));
    return texts;
}

SerialPort Port(std::uint32_t speed, int pack_timeout_ms = 10, bool split = false) {
    return SerialPort{speed, pack_timeout_ms, split};
}

BusSettings OneSlave(std::uint32_t baud = 9600) {
    BusSettings bus;
    bus.baud = baud;
    bus.slaves.push_back(SlaveSettings{.address = 1,
                                       .holding = {0x002A, 0x0007},
                                       .input = {0x0000, 0x1234},
                                       .server_id = "PUMP",
                                       .vendor = "Acme",
                                       .product = "P-1",
                                       .revision = "1.2"});
    return bus;
}

constexpr const char* kReadOne = "01 03 00 00 00 01 84 0A";
constexpr const char* kReplyOne = "01 03 02 00 2A 39 9B";

TEST(BusCore, CrcAndWireTimes) {
    EXPECT_EQ(ModbusCrc(Hex("01 03 00 00 00 01")), 0x0A84);
    EXPECT_EQ(ModbusCrc(Hex("01 11")), 0x2CC0);
    EXPECT_TRUE(HasValidCrc(Hex(kReadOne)));
    EXPECT_FALSE(HasValidCrc(Hex("01 03 00 00 00 01 84 0B")));
    EXPECT_FALSE(HasValidCrc(Hex("FF FF FF")));
    EXPECT_EQ(WireTime(8, 9600), us(8333));  // 80 bits
    EXPECT_EQ(WireTime(1, 115200), us(86));
    EXPECT_EQ(FrameGap(9600), us(3645));  // 3.5 characters
    EXPECT_EQ(FrameGap(19200), us(1822));
    // the test's own frame finder
    EXPECT_EQ(FirstValidFrame(Hex("FF 01 03 02 00 2A 39 9B 00")), "1:7");
    EXPECT_EQ(FirstValidFrame(Hex("01 03 02 00 2A 39 9A")), "");
}

TEST(BusCore, TheSerialSpeedIsTheBaudRateOfTheSecondGenerationOnly) {
    ConverterSettings converter;
    converter.baud_rate = 19200;
    converter.pack_timeout = 25;
    converter.split_replies = true;
    converter.generation = Generation::kFirst;
    EXPECT_EQ(SerialPortOf(converter).speed, 9600u);
    converter.generation = Generation::kSecond;
    const SerialPort port = SerialPortOf(converter);
    EXPECT_EQ(port.speed, 19200u);
    EXPECT_EQ(port.pack_timeout_ms, 25);
    EXPECT_TRUE(port.split_replies);
    converter.baud_rate = 0;  // a write may store it
    EXPECT_EQ(SerialPortOf(converter).speed, 1u);
}

// Arrival = sent + request wire time + reply delay + reply wire time + packet time-out.
struct Timing {
    std::uint32_t speed;
    int delay_ms;
    int pack_timeout_ms;
    std::int64_t sent_us;
    std::int64_t arrival_us;
};

class BusTiming : public ::testing::TestWithParam<Timing> {};

TEST_P(BusTiming, AReplyArrivesAfterBothWireTimesTheDelayAndThePacketTimeOut) {
    const Timing& t = GetParam();
    BusSettings settings = OneSlave(t.speed);
    settings.slaves[0].delay_ms = t.delay_ms;
    Bus bus(settings, Port(t.speed, t.pack_timeout_ms));
    bus.Send(us(t.sent_us), Hex(kReadOne));
    const auto deliveries = RunUntil(bus, us(t.sent_us + 1'000'000));
    ASSERT_THAT(Texts(deliveries), ElementsAre(kReplyOne));
    EXPECT_EQ(deliveries[0].segment.due, us(t.arrival_us));
    EXPECT_EQ(deliveries[0].at, us(t.arrival_us));  // NextDue named the very time
}

INSTANTIATE_TEST_SUITE_P(Speeds, BusTiming,
                         ::testing::Values(Timing{9600, 2, 10, 0, 8333 + 2000 + 7291 + 10000},
                                           Timing{9600, 2, 10, 1'000'000, 1'000'000 + 8333 + 2000 + 7291 + 10000},
                                           Timing{19200, 0, 3, 0, 4166 + 0 + 3645 + 3000},
                                           Timing{115200, 20, 50, 0, 694 + 20000 + 607 + 50000},
                                           Timing{1200, 100, 200, 5000, 5000 + 66666 + 100000 + 58333 + 200000}));

struct Exchange {
    const char* request;
    const char* reply;
};

class BusAnswers : public ::testing::TestWithParam<Exchange> {};

TEST_P(BusAnswers, WithTheExactBytes) {
    Bus bus(OneSlave(), Port(9600));
    bus.Send(us(0), Hex(GetParam().request));
    EXPECT_THAT(Texts(RunUntil(bus, us(1'000'000))), ElementsAre(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(
    Functions, BusAnswers,
    ::testing::Values(Exchange{kReadOne, kReplyOne}, Exchange{"01 03 00 00 00 02 C4 0B", "01 03 04 00 2A 00 07 9A 39"},
                      Exchange{"01 04 00 01 00 01 60 0A", "01 04 02 12 34 B4 47"},
                      Exchange{"01 11 C0 2C", "01 11 05 50 55 4D 50 FF BD 04"},  // "PUMP", run indicator on
                      Exchange{"01 2B 0E 01 00 70 77",
                               "01 2B 0E 01 01 00 00 03 00 04 41 63 6D 65 01 03 50 2D 31 02 03 31 2E 32 72 EF"},
                      Exchange{"01 2B 0E 01 02 F1 B6",
                               "01 2B 0E 01 01 00 00 01 02 03 31 2E 32 B8 5C"},  // from object 2
                      Exchange{"01 06 00 01 BE EF E8 26", "01 06 00 01 BE EF E8 26"},
                      Exchange{"01 10 00 00 00 02 04 01 02 03 04 52 A0", "01 10 00 00 00 02 41 C8"}));

INSTANTIATE_TEST_SUITE_P(
    Exceptions, BusAnswers,
    ::testing::Values(Exchange{"01 03 00 05 00 01 94 0B", "01 83 02 C0 F1"},  // no register 5
                      Exchange{"01 04 00 02 00 01 90 0A", "01 84 02 C2 C1"},  // input 0 and 1 only
                      Exchange{"01 06 00 09 00 01 98 08", "01 86 02 C3 A1"},
                      Exchange{"01 03 00 00 00 00 45 CA", "01 83 03 01 31"},                 // no register asked for
                      Exchange{"01 03 00 00 00 7E C5 EA", "01 83 03 01 31"},                 // 126 > 125
                      Exchange{"01 10 00 00 00 01 04 01 02 03 04 52 93", "01 90 03 0C 01"},  // 4 bytes for 1
                      Exchange{"01 03 00 00 00 01 00 0A 63", "01 83 03 01 31"},              // a byte too many
                      Exchange{"01 05 00 00 FF 00 8C 3A", "01 85 01 83 50"},                 // function 5
                      Exchange{"01 2B 0D 01 00 80 77", "01 AB 01 9E F0"},                    // MEI type 13
                      Exchange{"01 2B 0E 02 00 70 87", "01 AB 03 1F 31"}));                  // read code 2

TEST(BusCore, WritesChangeTheRegistersAndBroadcastWritesGetNoReply) {
    BusSettings settings = OneSlave();
    settings.slaves.push_back(SlaveSettings{.address = 2, .holding = {0x0007}});
    Bus bus(settings, Port(9600));
    bus.Send(us(0), Hex("01 10 00 00 00 02 04 01 02 03 04 52 A0"));
    bus.Send(us(100'000), Hex("00 06 00 00 00 63 C8 32"));  // to everyone: register 0 = 0x63
    bus.Send(us(200'000), Hex("00 03 00 00 00 01 85 DB"));  // a broadcast read: ignored
    EXPECT_THAT(Texts(RunUntil(bus, us(1'000'000))), ElementsAre("01 10 00 00 00 02 41 C8"));
    EXPECT_THAT(bus.Holding(0), ElementsAre(0x0063, 0x0304));
    EXPECT_THAT(bus.Holding(1), ElementsAre(0x0063));
}

TEST(BusCore, IgnoresBadCrcsOtherAddressesAndRunts) {
    for (const char* request : {"01 03 00 00 00 01 84 0B", "02 03 00 00 00 01 84 39", "01 03 84"}) {
        Bus bus(OneSlave(), Port(9600));
        bus.Send(us(0), Hex(request));
        EXPECT_THAT(RunUntil(bus, us(1'000'000)), IsEmpty()) << request;
        EXPECT_EQ(bus.NextDue(), std::nullopt) << request;  // idle: nothing left to do
    }
}

// A request in two chunks is one frame while the silence between them stays
// under 3.5 characters (3645 us at 9600); a chunk that comes while the line is
// still busy waits for it.
struct Chunks {
    std::int64_t second_at_us;
    std::optional<std::int64_t> arrival_us;
};

class BusFrames : public ::testing::TestWithParam<Chunks> {};

TEST_P(BusFrames, EndAfterThreeAndAHalfCharactersOfSilence) {
    const Bytes request = Hex(kReadOne);
    Bus bus(OneSlave(), Port(9600));
    bus.Send(us(0), Bytes(request.begin(), request.begin() + 4));  // on the line until 4166
    bus.Send(us(GetParam().second_at_us), Bytes(request.begin() + 4, request.end()));
    const auto deliveries = RunUntil(bus, us(1'000'000));
    if (!GetParam().arrival_us) {
        EXPECT_THAT(deliveries, IsEmpty());
        return;
    }
    ASSERT_THAT(Texts(deliveries), ElementsAre(kReplyOne));
    EXPECT_EQ(deliveries[0].segment.due, us(*GetParam().arrival_us));
}

INSTANTIATE_TEST_SUITE_P(Gaps, BusFrames,
                         ::testing::Values(Chunks{1000, 8333 + 2000 + 7291 + 10000},  // queued behind the first
                                           Chunks{4166 + 3644, 4166 + 3644 + 4166 + 2000 + 7291 + 10000},
                                           Chunks{4166 + 3645, std::nullopt}));  // two frames, both broken

TEST(BusCore, SlavesOnOneAddressCollideIntoTheOrOfTheirReplies) {
    BusSettings settings;
    settings.slaves.push_back(SlaveSettings{.address = 1, .holding = {0x0011}});  // 01 03 02 00 11 78 48
    settings.slaves.push_back(SlaveSettings{.address = 1, .holding = {0x0102}});  // 01 03 02 01 02 38 15
    Bus bus(settings, Port(9600));
    bus.Send(us(0), Hex(kReadOne));
    const auto deliveries = RunUntil(bus, us(1'000'000));
    ASSERT_THAT(Texts(deliveries), ElementsAre("01 03 02 01 13 78 5D"));
    EXPECT_FALSE(HasValidCrc(deliveries[0].segment.bytes));
    EXPECT_EQ(deliveries[0].segment.due, us(8333 + 2000 + 7291 + 10000));
    EXPECT_THAT(bus.TakeNotes(), ::testing::Contains("slave 1: 2 slaves answer at once"));
}

TEST(BusCore, CrcErrorInvertsTheReplysCrc) {
    BusSettings settings = OneSlave();
    settings.slaves[0].crc_error = true;
    Bus bus(settings, Port(9600));
    bus.Send(us(0), Hex(kReadOne));
    EXPECT_THAT(Texts(RunUntil(bus, us(1'000'000))), ElementsAre("01 03 02 00 2A C6 64"));
}

TEST(BusCore, ATalkerSendsEveryPeriodOnItsOwn) {
    BusSettings settings;
    settings.talkers.push_back(TalkerSettings{Hex("AA 55"), 100});
    Bus bus(settings, Port(9600));
    const auto deliveries = RunUntil(bus, us(250'000));
    ASSERT_THAT(Texts(deliveries), ElementsAre("AA 55", "AA 55"));
    // from 100 ms on, 2083 us on the line, then the packet time-out
    EXPECT_EQ(deliveries[0].segment.due, us(100'000 + 2083 + 10'000));
    EXPECT_EQ(deliveries[1].segment.due, us(200'000 + 2083 + 10'000));
    EXPECT_EQ(deliveries[1].at, deliveries[1].segment.due);
}

TEST(BusCore, SplitRepliesLeaveInTwoHalvesFiftyMillisecondsApart) {
    Bus bus(OneSlave(), Port(9600, 10, true));
    bus.Send(us(0), Hex(kReadOne));
    const auto deliveries = RunUntil(bus, us(1'000'000));
    ASSERT_THAT(Texts(deliveries), ElementsAre("01 03 02 00", "2A 39 9B"));
    EXPECT_EQ(deliveries[0].segment.due, us(27624));
    EXPECT_EQ(deliveries[1].segment.due, us(27624 + 50'000));
    EXPECT_EQ(deliveries[1].at, us(27624 + 50'000));
}

// Two replies 12.7 ms apart on the line: one segment when the packet time-out
// is longer than that, two when it is shorter.
struct Packing {
    int pack_timeout_ms;
    std::vector<std::string> segments;
    std::vector<std::int64_t> dues_us;
};

class BusPacking : public ::testing::TestWithParam<Packing> {};

TEST_P(BusPacking, RepliesCloserThanThePacketTimeOutShareASegment) {
    BusSettings settings = OneSlave();
    settings.slaves.push_back(SlaveSettings{.address = 2, .holding = {0x0007}});
    Bus bus(settings, Port(9600, GetParam().pack_timeout_ms));
    bus.Send(us(0), Hex(kReadOne));                        // reply on the line 10333..17624
    bus.Send(us(20'000), Hex("02 03 00 00 00 01 84 39"));  // reply on the line 30333..37624
    const auto deliveries = RunUntil(bus, us(1'000'000));
    EXPECT_EQ(Texts(deliveries), GetParam().segments);
    std::vector<std::int64_t> dues;
    for (const Delivery& d : deliveries) dues.push_back(d.segment.due.count());
    EXPECT_EQ(dues, GetParam().dues_us);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, BusPacking,
    ::testing::Values(Packing{100, {std::string(kReplyOne) + " 02 03 02 00 07 BD 86"}, {37624 + 100'000}},
                      Packing{10, {kReplyOne, "02 03 02 00 07 BD 86"}, {17624 + 10'000, 37624 + 10'000}},
                      Packing{12, {kReplyOne, "02 03 02 00 07 BD 86"}, {17624 + 12'000, 37624 + 12'000}},
                      Packing{13, {std::string(kReplyOne) + " 02 03 02 00 07 BD 86"}, {37624 + 13'000}}));

// The converter at 19200 or 4800 on a bus of 9600: the addressed slave still
// answers, but what arrives is a scramble of the reply scaled to the converter's speed.
struct Mismatch {
    std::uint32_t converter_speed;
    std::size_t bytes;  // of the 7-byte reply
    std::int64_t arrival_us;
};

class BusMisframed : public ::testing::TestWithParam<Mismatch> {};

TEST_P(BusMisframed, TheReplyArrivesScrambledAndScaled) {
    const Mismatch& m = GetParam();
    Bus bus(OneSlave(9600), Port(m.converter_speed));
    bus.Send(us(0), Hex(kReadOne));
    const auto deliveries = RunUntil(bus, us(1'000'000));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].segment.bytes.size(), m.bytes);
    EXPECT_EQ(deliveries[0].segment.due, us(m.arrival_us));
    EXPECT_EQ(FirstValidFrame(deliveries[0].segment.bytes), "") << HexText(deliveries[0].segment.bytes);
    EXPECT_NE(HexText(deliveries[0].segment.bytes), kReplyOne);

    // The same traffic gives the same bytes.
    Bus again(OneSlave(9600), Port(m.converter_speed));
    again.Send(us(0), Hex(kReadOne));
    EXPECT_EQ(Texts(RunUntil(again, us(1'000'000))), Texts(deliveries));
}

INSTANTIATE_TEST_SUITE_P(Speeds, BusMisframed,
                         ::testing::Values(Mismatch{19200, 14, 4166 + 2000 + 7291 + 10000},
                                           Mismatch{4800, 3, 16666 + 2000 + 7291 + 10000},
                                           Mismatch{115200, 84, 694 + 2000 + 7291 + 10000}));

TEST(BusCore, AMisframedLineNeverCarriesAValidFrame) {
    // A talker whose message is itself a valid frame, and requests whose
    // writes still reach the slave, on a converter twelve times too fast:
    // some thirteen thousand bytes arrive, and no run of them is a frame.
    BusSettings settings = OneSlave(9600);
    settings.talkers.push_back(TalkerSettings{Hex(kReplyOne), 20});
    Bus bus(settings, Port(115200));
    bus.Send(us(5'000), Hex("01 06 00 01 BE EF E8 26"));
    Bytes stream;
    std::size_t segments = 0;
    for (const Delivery& d : RunUntil(bus, us(3'000'000))) {
        stream.insert(stream.end(), d.segment.bytes.begin(), d.segment.bytes.end());
        ++segments;
    }
    EXPECT_GE(segments, 140u);
    EXPECT_GE(stream.size(), 140u * 84);
    EXPECT_EQ(FirstValidFrame(stream), "");
    EXPECT_THAT(bus.Holding(0), ElementsAre(0x002A, 0xBEEF));

    // A single byte still arrives as one byte at a third of the speed.
    BusSettings one;
    one.talkers.push_back(TalkerSettings{Hex("7E"), 50});
    Bus slow(one, Port(3200));
    const auto deliveries = RunUntil(slow, us(100'000));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].segment.bytes.size(), 1u);
}

TEST(BusCore, ARestartLosesWhatIsUnderWayAndKeepsTheSlavesRegisters) {
    Bus bus(OneSlave(), Port(9600));
    bus.Send(us(0), Hex("01 06 00 01 BE EF E8 26"));
    bus.Advance(us(20'000));                   // written; the echo is on its way
    bus.Restart(us(20'000), Port(9600, 100));  // a new packet time-out
    bus.Send(us(30'000), Hex("01 03 00 00 00 02 C4 0B"));
    const auto deliveries = RunUntil(bus, us(1'000'000));
    ASSERT_THAT(Texts(deliveries), ElementsAre("01 03 04 00 2A BE EF EB D7"));
    EXPECT_EQ(deliveries[0].segment.due, us(30'000 + 8333 + 2000 + 9375 + 100'000));
}

}  // namespace
}  // namespace corvane::sim
