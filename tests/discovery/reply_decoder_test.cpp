/*
 * Checks how a discovery datagram becomes a device record, and how a firmware text splits into a
 * model kind and a version. Small builders assemble a well-framed reply from elements of type
 * byte, length byte and value, and the fields DecodeReply returns are compared with the expected
 * ones. Malformed datagrams are written out by hand, since the builder would append a correct
 * terminator. The firmware parser is also called directly, without a datagram around its text.
 */
#include "discovery/reply_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::discovery {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply: lead byte, the elements, terminator.
Bytes Reply(std::uint8_t lead, std::initializer_list<Bytes> elements) {
    Bytes out{lead};
    for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
    out.push_back(kTerminator);
    return out;
}

// The length byte keeps the size modulo 256, so a text must stay within 255 bytes for its element
// to be well formed; "WiFi 2.13" gets length 9.
Bytes Text(std::uint8_t type, const std::string& text) {
    Bytes e{type, static_cast<std::uint8_t>(text.size())};
    e.insert(e.end(), text.begin(), text.end());
    return e;
}

const Bytes kMac = {kElementMac, 6, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

TEST(DecodeReply, EveryElementOfASecondGenerationReply) {
    // The explicit 13 keeps the embedded NUL and the "junk" behind it (8 + 1 + 4 bytes); a plain
    // literal would stop at the NUL and leave the cut untested. The port comes high byte first:
    // 0x9C40 is 40000.
    const auto reply = DecodeReply(Reply(0xBB, {
        kMac,
        {kElementNetmask, 4, 255, 255, 255, 0},
        {kElementGateway, 4, 10, 77, 1, 1},
        Text(kElementDeviceName, std::string("Caldeira\0junk", 13)),
        {kElementPassword, 1, 0x01},
        Text(kElementFirmware, "WiFi 2.13"),
        {kElementCommandPort, 2, 0x9C, 0x40},
        {0x09, 3, 'x', 'y', 'z'},  // an unknown element is skipped by its length
    }));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->hasMac);
    EXPECT_EQ(reply->item.MacAddress, "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(reply->item.Netmask, "255.255.255.0");
    EXPECT_EQ(reply->item.Gateway, "10.77.1.1");
    EXPECT_EQ(reply->item.DeviceName, "Caldeira");
    EXPECT_TRUE(reply->item.HasPassword);
    EXPECT_EQ(reply->item.ModelKind, kModelWifi);
    EXPECT_DOUBLE_EQ(reply->item.GetFirmwareVersion(), 2.13);
    EXPECT_EQ(reply->item.CommandPort, 40000);
    EXPECT_EQ(reply->item.IpAddress, "");
}

TEST(DecodeReply, DefaultsFromTheLeadByteAndMissingElements) {
    struct Case {
        const char* name;
        Bytes datagram;
        double version;
        int port;
        bool password;
        bool hasMac;
    };
    // In the fixed-size row, a password length of 9 would run past the datagram if it were used,
    // and a port length of 0 would leave 0x13 to be read as the next type. That port is 0x13 * 256
    // + 0x8A = 4864 + 138 = 5002.
    const Case cases[] = {
        {"first generation, bare", Reply(0xAA, {}), 1.0, 5005, false, false},
        {"second generation, no firmware element", Reply(0xBB, {kMac}), 2.0, 5005, false, true},
        {"password byte zero", Reply(0xAA, {{kElementPassword, 1, 0x00}}), 1.0, 5005, false, false},
        {"password byte 0x80", Reply(0xAA, {{kElementPassword, 1, 0x80}}), 1.0, 5005, true, false},
        // Types 8 and 12 have fixed sizes; their length byte is not consulted.
        {"fixed sizes ignore the length byte",
         Reply(0xAA, {{kElementPassword, 9, 0x01}, {kElementCommandPort, 0, 0x13, 0x8A}}), 1.0, 5002,
         true, false},
        {"port 0", Reply(0xAA, {{kElementCommandPort, 2, 0x00, 0x00}}), 1.0, 0, false, false},
        {"port 65535", Reply(0xAA, {{kElementCommandPort, 2, 0xFF, 0xFF}}), 1.0, 65535, false, false},
        // First-generation firmware reports no model text: the element is skipped.
        {"firmware element in a first-generation reply",
         Reply(0xAA, {Text(kElementFirmware, "WiFi 3.4"), kMac}), 1.0, 5005, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = DecodeReply(c.datagram);
        ASSERT_TRUE(reply);
        EXPECT_DOUBLE_EQ(reply->item.GetFirmwareVersion(), c.version);
        EXPECT_EQ(reply->item.CommandPort, c.port);
        EXPECT_EQ(reply->item.HasPassword, c.password);
        EXPECT_EQ(reply->hasMac, c.hasMac);
        // Holds for the "WiFi 3.4" row too: its kind stays plain and its version 1.0, while the
        // MAC behind the skipped element is still read.
        EXPECT_EQ(reply->item.ModelKind, kModelPlain);
    }
}

TEST(DecodeReply, RefusesBadFramingAndElementsRunningPastTheEnd) {
    // A value must end before the final byte. A name length of 2 followed by 'a' and 0x55 would
    // take the terminator as its second character, so the reply is refused, not shortened.
    const struct {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xAA}},
        {"one terminator byte", {0x55}},
        {"wrong lead", {0xCC, kElementPassword, 1, 1, 0x55}},
        {"wrong terminator", {0xAA, kElementPassword, 1, 1, 0x56}},
        {"value longer than the datagram", {0xAA, kElementDeviceName, 200, 'a', 'b', 0x55}},
        {"value reaching into the terminator", {0xAA, kElementDeviceName, 2, 'a', 0x55}},
        {"port element cut short", {0xAA, kElementCommandPort, 2, 0x13, 0x55}},
        {"password element without its byte", {0xAA, kElementPassword, 1, 0x55}},
        {"type byte without a length byte", {0xAA, kElementMac, 0x55}},
        {"MAC cut short", {0xAA, kElementMac, 6, 0, 1, 2, 0x55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeReply(c.datagram));
    }
    // The smallest accepted reply: lead and terminator.
    EXPECT_TRUE(DecodeReply(Bytes{0xBB, 0x55}));
}

TEST(DecodeReply, MacOfAnyLengthAndEmptyTexts) {
    const auto reply = DecodeReply(Reply(0xAA, {{kElementMac, 2, 0xAB, 0x01}, {kElementNetmask, 0}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->item.MacAddress, "AB:01");
    EXPECT_EQ(reply->item.Netmask, "");

    // A MAC element of length 0 still sets hasMac: the flag tells that the element was present,
    // not that it held an address.
    const auto empty = DecodeReply(Reply(0xAA, {{kElementMac, 0}}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hasMac);
    EXPECT_EQ(empty->item.MacAddress, "");
}

TEST(DecodeReply, DeviceNameIsWindows1252) {
    // 0x80 and 0x92 tell Windows-1252 from Latin-1: here they are the euro sign and the right
    // quote, there control codes.
    const auto reply = DecodeReply(Reply(0xAA, {{kElementDeviceName, 6, 'C', 0xE9, 'u', ' ', 0x80, 0x92}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->item.DeviceName, "Céu €’");
}

TEST(ParseFirmwareText, WorkedExamplesAndOddities) {
    // The longer model name has to win, since "WiFi Log 3.2.7" also begins with "WiFi"; its third
    // number is dropped. Without a point the digits count as the fraction, so "12" gives 0.12.
    const struct {
        const char* text;
        std::uint8_t kind;
        double version;
    } cases[] = {
        {"WiFi 2.13", kModelWifi, 2.13},
        {"WiFi Log 3.2.7", kModelWifiLog, 3.2},
        {"abc 1.05", kModelPlain, 1.05},
        {"12", kModelPlain, 0.12},
        {"WiFiLog 4.1", kModelWifi, 4.1},    // "WiFi Log" needs its space
        {"wifi 2.5", kModelPlain, 2.5},      // case matters
        {"NXR 3.", kModelPlain, 3.0},        // nothing after the point
        {"v.5", kModelPlain, 0.5},           // "v" is not a number
        {"x 2.a", kModelPlain, 2.0},         // "a" is not a number; one character
        {"", kModelPlain, 0.0},
        {"WiFi", kModelWifi, 0.0},
        {"1 2 3 7.25", kModelPlain, 7.25},   // only what follows the last space
        {"99999999999.1", kModelPlain, 0.1}, // a major beyond 32 bits reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FirmwareInfo info = ParseFirmwareText(c.text);
        EXPECT_EQ(info.modelKind, c.kind);
        EXPECT_DOUBLE_EQ(info.version, c.version);
    }
}

}  // namespace
}  // namespace corvane::discovery
