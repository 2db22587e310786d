/*
 * Checks the exact bytes of discovery replies and the choice of which converters answer a request,
 * all in memory without sockets. Settings are parsed from inline configuration text, sometimes
 * altered, and then given to BuildDiscoveryReply directly or to a DiscoveryResponder. The
 * responder tests pass in the request bytes, their destination and the addresses of the arrival
 * interface, and compare sources and order. They check reply contents against BuildDiscoveryReply,
 * so the byte layout itself rests on the hand-written lists in the first tests. A responder reads
 * the caller's converter list at each request and remembers earlier requests, so the list must
 * outlive it and the order of calls matters.
 */
#include "sim/core/discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Leaves out netmask, password and port on purpose, so the expected reply shows what is sent
// without them: a mask from the /24, no password and port 5005.
ConverterSettings FirstGeneration() {
    return ParseConfig(
               "[converter]\n"
               "ip = 10.77.1.10/24\n"
               "mac = 00:1A:2B:3C:4D:5E\n"
               "generation = 1\n"
               "firmware = 1.07\n"  // the first generation does not send it
               "name = Boiler\n"
               "gateway = 10.77.1.254\n")
        .at(0);
}

ConverterSettings SecondGeneration() {
    return ParseConfig(
               "[converter]\n"
               "ip = 10.77.1.11/24\n"
               "mac = 00:1A:2B:3C:4D:5F\n"
               "generation = 2\n"
               "firmware = WiFi 2.13\n"
               "name = Yard\n"
               "netmask = 255.255.0.0\n"
               "gateway = 10.77.0.1\n"
               "password = yes\n"
               "port = 40000\n")
        .at(0);
}

// Between the lead byte and the closing 0x55, each field is a tag, a length and that many value
// bytes, with numbers sent high byte first: port 5005 is 0x138D, so 0x13 0x8D. The configured
// firmware must leave no 0x0A field here.
TEST(SimDiscoveryReply, FirstGenerationExactBytes) {
    const Bytes expected = {
        0xAA,                                            // first-generation lead
        0x01, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,  // MAC
        0x03, 0x04, 0xFF, 0xFF, 0xFF, 0x00,              // netmask from the prefix length
        0x04, 0x04, 0x0A, 0x4D, 0x01, 0xFE,              // gateway
        0x07, 0x06, 'B', 'o', 'i', 'l', 'e', 'r',        // name
        0x08, 0x01, 0x00,                                // no password
        0x0C, 0x02, 0x13, 0x8D,                          // command port 5005
        0x55};
    EXPECT_EQ(BuildDiscoveryReply(FirstGeneration()), expected);
}

// The firmware field comes between password and port, and its length 0x09 counts the characters of
// "WiFi 2.13" without a terminator. Port 40000 is 0x9C40.
TEST(SimDiscoveryReply, SecondGenerationExactBytes) {
    const Bytes expected = {
        0xBB,                                                      // second-generation lead
        0x01, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F,            // MAC
        0x03, 0x04, 0xFF, 0xFF, 0x00, 0x00,                        // netmask as given
        0x04, 0x04, 0x0A, 0x4D, 0x00, 0x01,                        // gateway
        0x07, 0x04, 'Y', 'a', 'r', 'd',                            // name
        0x08, 0x01, 0x01,                                          // password
        0x0A, 0x09, 'W', 'i', 'F', 'i', ' ', '2', '.', '1', '3',  // firmware text
        0x0C, 0x02, 0x9C, 0x40,                                    // command port 40000
        0x55};
    EXPECT_EQ(BuildDiscoveryReply(SecondGeneration()), expected);
}

// The first-generation reply cut into pieces, to state what each switch changes.
const Bytes kLead = {0xAA};
const Bytes kMac = {0x01, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Netmask, gateway, name and password, which none of the switches touch. Together with the other
// pieces and 0x55 it must equal the reply in FirstGenerationExactBytes.
const Bytes kMiddle = {0x03, 0x04, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x04, 0x0A, 0x4D, 0x01, 0xFE,
                       0x07, 0x06, 'B',  'o',  'i',  'l',  'e',  'r',  0x08, 0x01, 0x00};
// The closing byte is not part of this piece, because the malformed switch changes it.
const Bytes kPort = {0x0C, 0x02, 0x13, 0x8D};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `change` is applied to the FirstGeneration settings before the reply is built, and `expected` is
// the whole reply, so an unintended side effect of a switch fails too.
struct FaultCase {
    // Becomes part of the test name, so it must be unique within the suite and use only letters,
    // digits and underscores.
    const char* name;
    std::function<void(ConverterSettings&)> change;
    Bytes expected;
};

class SimDiscoveryFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimDiscoveryFault, ChangesTheReply) {
    ConverterSettings converter = FirstGeneration();
    GetParam().change(converter);
    EXPECT_EQ(BuildDiscoveryReply(converter), GetParam().expected);
}

// An omitted field disappears whole, tag and length included, and nothing takes its place. The
// malformed switch only turns the last byte from 0x55 to 0x00, so the reply keeps its length.
INSTANTIATE_TEST_SUITE_P(
    Switches, SimDiscoveryFault,
    ::testing::Values(
        FaultCase{"omit_mac", [](ConverterSettings& c) { c.faults.omit_mac = true; },
                  Concat({kLead, kMiddle, kPort, {0x55}})},
        FaultCase{"omit_port", [](ConverterSettings& c) { c.faults.omit_port = true; },
                  Concat({kLead, kMac, kMiddle, {0x55}})},
        FaultCase{"malformed", [](ConverterSettings& c) { c.faults.malformed = true; },
                  Concat({kLead, kMac, kMiddle, kPort, {0x00}})},
        FaultCase{"all_three",
                  [](ConverterSettings& c) {
                      // The switches are independent: together they remove both fields and spoil
                      // the end.
                      c.faults.omit_mac = c.faults.omit_port = c.faults.malformed = true;
                  },
                  Concat({kLead, kMiddle, {0x00}})},
        FaultCase{"second_generation_without_firmware",
                  [](ConverterSettings& c) {
                      c.generation = Generation::kSecond;
                      // FirstGeneration sets firmware 1.07, which a second-generation reply would
                      // carry. With the text empty, the field is left out instead of being sent
                      // with length 0.
                      c.firmware.clear();
                  },
                  Concat({{0xBB}, kMac, kMiddle, kPort, {0x55}})}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SimDiscoveryRequest, OnlyTheThreeRequestBytes) {
    EXPECT_TRUE(IsDiscoveryRequest(Bytes{0x55, 0x01, 0xAA}));
    // In turn: empty, one byte short, one byte too long, a wrong middle byte, and the right bytes
    // reversed. The match is on the exact length as well as the values.
    for (const Bytes& other : {Bytes{}, Bytes{0x55, 0x01}, Bytes{0x55, 0x01, 0xAA, 0x00}, Bytes{0x55, 0x02, 0xAA},
                               Bytes{0xAA, 0x01, 0x55}}) {
        EXPECT_FALSE(IsDiscoveryRequest(other)) << ::testing::PrintToString(other);
    }
}

// Three converters on two interfaces:
//   eth0 carries 10.77.1.254/24 (the namespace's own), 10.77.1.10 and 10.77.1.11;
//   eth1 carries 10.77.2.254/24 and 10.77.2.10.
const std::vector<std::uint32_t> kEth0 = {0x0A4D01FE, 0x0A4D010A, 0x0A4D010B};
const std::vector<std::uint32_t> kEth1 = {0x0A4D02FE, 0x0A4D020A};

std::vector<ConverterSettings> ThreeConverters() {
    return ParseConfig(
        "[converter]\nip = 10.77.1.10/24\nmac = 00:00:00:00:00:0A\ngeneration = 1\n"
        "[converter]\nip = 10.77.1.11/24\nmac = 00:00:00:00:00:0B\ngeneration = 2\n"
        "[converter]\nip = 10.77.2.10/24\nmac = 00:00:00:00:00:0C\ngeneration = 2\n");
}

const Bytes kRequest(kDiscoveryRequest.begin(), kDiscoveryRequest.end());

// Keeps the order of the replies, so comparing the result also checks who answers first.
std::vector<std::uint32_t> Sources(const std::vector<Reply>& replies) {
    std::vector<std::uint32_t> sources;
    for (const Reply& reply : replies) sources.push_back(reply.source);
    return sources;
}

struct SelectionCase {
    const char* name;
    std::uint32_t destination;
    std::vector<std::uint32_t> interface_addresses;
    // Expected reply sources in order; empty means that nobody answers.
    std::vector<std::uint32_t> answering;
};

class SimDiscoverySelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SimDiscoverySelection, AnswersFromEachConvertersOwnAddress) {
    const std::vector<ConverterSettings> converters = ThreeConverters();
    DiscoveryResponder responder(converters);
    const SelectionCase& c = GetParam();
    const std::vector<Reply> replies = responder.Process(kRequest, {c.destination, c.interface_addresses});
    EXPECT_EQ(Sources(replies), c.answering);
    for (const Reply& reply : replies) {
        // Must be fatal, as the index is used on the next lines.
        ASSERT_LT(reply.converter, converters.size());
        EXPECT_EQ(reply.source, converters[reply.converter].address);
        EXPECT_EQ(reply.bytes, BuildDiscoveryReply(converters[reply.converter]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDiscoverySelection,
    ::testing::Values(
        SelectionCase{"broadcast_on_eth0", 0xFFFFFFFF, kEth0, {0x0A4D010A, 0x0A4D010B}},
        SelectionCase{"broadcast_on_eth1", 0xFFFFFFFF, kEth1, {0x0A4D020A}},
        SelectionCase{"subnet_broadcast", 0x0A4D01FF, kEth0, {0x0A4D010A, 0x0A4D010B}},
        SelectionCase{"other_subnets_broadcast", 0x0A4D02FF, kEth0, {}},
        SelectionCase{"broadcast_on_interface_without_converters", 0xFFFFFFFF, {0x0A4D03FE}, {}},
        SelectionCase{"unicast", 0x0A4D010B, kEth0, {0x0A4D010B}},
        SelectionCase{"unicast_arriving_on_another_interface", 0x0A4D020A, kEth0, {0x0A4D020A}},
        SelectionCase{"unicast_to_no_converter", 0x0A4D0163, kEth0, {}},
        SelectionCase{"unicast_to_the_namespaces_own_address", 0x0A4D01FE, kEth0, {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// An impostor at 10.77.1.13 that forges the MAC of 10.77.1.10 and answers
// for it and for 10.77.1.50, an address of the namespace that no converter holds.
std::vector<ConverterSettings> WithImpostor(bool spoof_source) {
    // The impostor is appended last, so it has index 3 and the real converters keep 0 to 2.
    std::vector<ConverterSettings> converters = ThreeConverters();
    converters.push_back(ParseConfig(std::string("[converter]\nip = 10.77.1.13/24\nmac = 00:00:00:00:00:0A\n"
                                                 "generation = 1\nname = Impostor\n"
                                                 "answer_for = 10.77.1.10, 10.77.1.50\nspoof_source = ") +
                                     (spoof_source ? "yes" : "no") + "\n")
                             .at(0));
    return converters;
}

const std::vector<std::uint32_t> kEth0WithImpostor = {0x0A4D01FE, 0x0A4D010A, 0x0A4D010B, 0x0A4D010D, 0x0A4D0132};

struct ImpostorCase {
    const char* name;
    // Whether a reply to a request for an answered-for address leaves from that address or from
    // the impostor's own.
    bool spoof_source;
    std::uint32_t destination;
    // Who answers, as (converter index, source address), in list order.
    std::vector<std::pair<std::size_t, std::uint32_t>> replies;
};

class SimDiscoveryAnswerFor : public ::testing::TestWithParam<ImpostorCase> {};

TEST_P(SimDiscoveryAnswerFor, AnswersAsIfItHeldTheAddressWithItsOwnReply) {
    const ImpostorCase& c = GetParam();
    const std::vector<ConverterSettings> converters = WithImpostor(c.spoof_source);
    DiscoveryResponder responder(converters);
    const std::vector<Reply> replies = responder.Process(kRequest, {c.destination, kEth0WithImpostor});
    std::vector<std::pair<std::size_t, std::uint32_t>> answered;
    for (const Reply& reply : replies) {
        answered.emplace_back(reply.converter, reply.source);
        ASSERT_LT(reply.converter, converters.size());
        // Stays the converter's own address even when `source` is spoofed, so a reply can still be
        // traced to its sender.
        EXPECT_EQ(reply.converter_address, converters[reply.converter].address);
        EXPECT_EQ(reply.bytes, BuildDiscoveryReply(converters[reply.converter]));
    }
    EXPECT_EQ(answered, c.replies);
}

constexpr std::uint32_t kReal = 0x0A4D010A, kOther = 0x0A4D010B, kImpostor = 0x0A4D010D, kFree = 0x0A4D0132;

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDiscoveryAnswerFor,
    ::testing::Values(ImpostorCase{"other_converters_address", false, kReal, {{0, kReal}, {3, kImpostor}}},
                      ImpostorCase{"other_converters_address_spoofed", true, kReal, {{0, kReal}, {3, kReal}}},
                      ImpostorCase{"address_no_converter_holds", false, kFree, {{3, kImpostor}}},
                      ImpostorCase{"address_no_converter_holds_spoofed", true, kFree, {{3, kFree}}},
                      ImpostorCase{"own_address_spoofed", true, kImpostor, {{3, kImpostor}}},
                      ImpostorCase{"broadcast_spoofed", true, 0xFFFFFFFF, {{0, kReal}, {1, kOther}, {3, kImpostor}}},
                      ImpostorCase{
                          "subnet_broadcast_spoofed", true, 0x0A4D01FF, {{0, kReal}, {1, kOther}, {3, kImpostor}}}),
    [](const ::testing::TestParamInfo<ImpostorCase>& info) { return std::string(info.param.name); });

TEST(SimDiscoveryResponder, AnAddressAnsweredForIsAnsweredWithoutTheInterfaceList) {
    const std::vector<ConverterSettings> converters = WithImpostor(true);
    DiscoveryResponder responder(converters);
    EXPECT_TRUE(responder.IsConverterAddress(kFree));
    EXPECT_FALSE(responder.IsConverterAddress(kFree + 1));
    // Answered whatever addresses the arrival interface carries.
    EXPECT_EQ(Sources(responder.Process(kRequest, {kFree, {}})), std::vector<std::uint32_t>{kFree});
}

// Both go to the broadcast address on eth0, where a valid request would draw two replies, so the
// empty result is due to the bytes alone.
TEST(SimDiscoveryResponder, IgnoresWhatIsNotTheRequest) {
    const std::vector<ConverterSettings> converters = ThreeConverters();
    DiscoveryResponder responder(converters);
    EXPECT_TRUE(responder.Process(Bytes{0x55, 0x01}, {0xFFFFFFFF, kEth0}).empty());
    EXPECT_TRUE(responder.Process(Bytes{0xAA, 0x01, 0x06, 0x55}, {0xFFFFFFFF, kEth0}).empty());
}

TEST(SimDiscoveryResponder, AnswerFirstAnswersOnlyTheFirstRequestThatReachesIt) {
    std::vector<ConverterSettings> converters = ThreeConverters();
    // Set before the responder is built; the other converters keep their default mode and go on
    // answering.
    converters[0].faults.answer = AnswerMode::kFirst;
    DiscoveryResponder responder(converters);
    // A request for another converter does not count.
    EXPECT_EQ(Sources(responder.Process(kRequest, {0x0A4D010B, kEth0})), std::vector<std::uint32_t>{0x0A4D010B});
    EXPECT_EQ(Sources(responder.Process(kRequest, {0xFFFFFFFF, kEth0})),
              (std::vector<std::uint32_t>{0x0A4D010A, 0x0A4D010B}));
    EXPECT_EQ(Sources(responder.Process(kRequest, {0xFFFFFFFF, kEth0})), std::vector<std::uint32_t>{0x0A4D010B});
    EXPECT_TRUE(responder.Process(kRequest, {0x0A4D010A, kEth0}).empty());
}

TEST(SimDiscoveryResponder, RepliesShowTheSettingsOfTheMoment) {
    std::vector<ConverterSettings> converters = ThreeConverters();
    DiscoveryResponder responder(converters);
    // Changed after the responder was built: had it kept a copy of the settings, the reply would
    // still show the old port.
    converters[1].command_port = 40000;
    const std::vector<Reply> replies = responder.Process(kRequest, {0x0A4D010B, kEth0});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, BuildDiscoveryReply(converters[1]));
    const Bytes port = {0x0C, 0x02, 0x9C, 0x40, 0x55};
    // Compares backwards from the end, so only the last five bytes count: the port field with
    // 40000 (0x9C40) and the closing 0x55. This pins the new value itself, apart from what
    // BuildDiscoveryReply returns.
    EXPECT_TRUE(std::equal(port.rbegin(), port.rend(), replies[0].bytes.rbegin()));
}

}  // namespace
}  // namespace corvane::sim
