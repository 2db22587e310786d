#include "sim/core/config.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::sim {
namespace {

TEST(SimConfig, ReadsEveryKey) {
    const auto converters = ParseConfig(
        "# a comment\r\n"
        "; another\n"
        "\n"
        "[converter]\n"
        "ip = 10.77.1.10/24\n"
        "mac = 00:1a:2B:3c:4D:5e\n"
        "generation = 2\n"
        "  firmware   =   WiFi Log 3.2.7  \r\n"
        "name = Boiler room #1\n"
        "netmask = 255.255.0.0\n"
        "gateway = 10.77.1.254\n"
        "password = yes\n"
        "port = 40000\n"
        "omit_mac = yes\n"
        "omit_port = yes\n"
        "malformed = yes\n"
        "answer = first\n");
    ASSERT_EQ(converters.size(), 1u);
    const ConverterSettings& c = converters[0];
    EXPECT_EQ(c.address, 0x0A4D010Au);
    EXPECT_EQ(c.prefix_length, 24);
    EXPECT_EQ(c.mac, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(c.generation, Generation::kSecond);
    EXPECT_EQ(c.firmware, "WiFi Log 3.2.7");
    EXPECT_EQ(c.name, "Boiler room #1");
    EXPECT_EQ(c.netmask, 0xFFFF0000u);
    EXPECT_EQ(c.gateway, 0x0A4D01FEu);
    EXPECT_TRUE(c.password);
    EXPECT_EQ(c.command_port, 40000);
    EXPECT_TRUE(c.faults.omit_mac);
    EXPECT_TRUE(c.faults.omit_port);
    EXPECT_TRUE(c.faults.malformed);
    EXPECT_EQ(c.faults.answer, AnswerMode::kFirst);
    EXPECT_EQ(InterfaceAddressText(c), "10.77.1.10/24");
    EXPECT_EQ(SubnetBroadcast(c), 0x0A4D01FFu);
}

TEST(SimConfig, FillsDefaultsAndKeepsSectionOrder) {
    const auto converters = ParseConfig(
        "[converter]\nip=10.77.1.10/16\nmac=00:00:00:00:00:01\ngeneration=1\n"
        "[converter]\nip=10.77.2.10/24\nmac=00:00:00:00:00:02\ngeneration=2\n");
    ASSERT_EQ(converters.size(), 2u);
    const ConverterSettings& c = converters[0];
    EXPECT_EQ(c.generation, Generation::kFirst);
    EXPECT_EQ(c.netmask, 0xFFFF0000u);  // from the prefix length
    EXPECT_EQ(c.gateway, 0u);
    EXPECT_EQ(c.name, "NXR-730");
    EXPECT_EQ(c.firmware, "");
    EXPECT_FALSE(c.password);
    EXPECT_EQ(c.command_port, 5005);
    EXPECT_FALSE(c.faults.omit_mac || c.faults.omit_port || c.faults.malformed);
    EXPECT_EQ(c.faults.answer, AnswerMode::kAll);
    EXPECT_EQ(converters[1].address, 0x0A4D020Au);
    EXPECT_EQ(converters[1].netmask, 0xFFFFFF00u);
}

TEST(SimConfig, NoSectionIsANetworkWithoutConverters) {
    EXPECT_TRUE(ParseConfig("").empty());
    EXPECT_TRUE(ParseConfig("# nothing here\n\n").empty());
}

struct BadConfig {
    const char* text;
    int line;
    const char* message;
};

class SimConfigRefuses : public ::testing::TestWithParam<BadConfig> {};

TEST_P(SimConfigRefuses, NamingTheLine) {
    const BadConfig& bad = GetParam();
    try {
        ParseConfig(bad.text);
        FAIL() << "accepted:\n" << bad.text;
    } catch (const ConfigError& error) {
        EXPECT_EQ(error.line(), bad.line) << error.what();
        const std::string what = error.what();
        EXPECT_EQ(what.rfind("line " + std::to_string(bad.line) + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(bad.message), std::string::npos) << what;
    }
}

#define GOOD "[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:3C:4D:5E\ngeneration = 1\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, SimConfigRefuses,
    ::testing::Values(
        BadConfig{"ip = 10.77.1.10/24\n", 1, "before the first [converter]"},
        BadConfig{"[converters]\n", 1, "unknown section '[converters]'"},
        BadConfig{GOOD "colour = blue\n", 5, "unknown key 'colour'"},
        BadConfig{GOOD "just text\n", 5, "expected [converter], key = value"},
        BadConfig{GOOD "name = a\nname = b\n", 6, "'name' given twice in the converter of line 1"},
        BadConfig{"\n[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:3C:4D:5E\n", 2, "has no generation"},
        BadConfig{"[converter]\nmac = 00:1A:2B:3C:4D:5E\ngeneration = 1\n", 1, "has no ip"},
        BadConfig{"[converter]\nip = 10.77.1.10/24\ngeneration = 1\n[converter]\n", 1, "has no mac"},
        BadConfig{"[converter]\nip = 10.77.1.10\n", 2, "ip: expected an address with its prefix length"},
        BadConfig{"[converter]\nip = 10.77.1.256/24\n", 2, "ip: expected"},
        BadConfig{"[converter]\nip = 10.77.1/24\n", 2, "ip: expected"},
        BadConfig{"[converter]\nip = 10.77.1.10/33\n", 2, "ip: expected"},
        BadConfig{"[converter]\nip = 10.77.1.10/0\n", 2, "ip: expected"},
        BadConfig{"[converter]\nip = 10.77.1.10/24x\n", 2, "ip: expected"},
        BadConfig{"[converter]\nmac = 00:1A:2B:3C:4D\n", 2, "mac: expected six hexadecimal pairs"},
        BadConfig{"[converter]\nmac = 00-1A-2B-3C-4D-5E\n", 2, "mac: expected"},
        BadConfig{"[converter]\nmac = 00:1A:2B:3C:4D:5G\n", 2, "mac: expected"},
        BadConfig{"[converter]\ngeneration = 3\n", 2, "generation: expected 1 or 2, got '3'"},
        BadConfig{GOOD "port = 65536\n", 5, "port: expected a number from 0 to 65535"},
        BadConfig{GOOD "port = -1\n", 5, "port: expected"},
        BadConfig{GOOD "netmask = 255.255.255\n", 5, "netmask: expected a dotted address"},
        BadConfig{GOOD "gateway = ten\n", 5, "gateway: expected a dotted address"},
        BadConfig{GOOD "password = true\n", 5, "password: expected yes or no, got 'true'"},
        BadConfig{GOOD "omit_mac = 1\n", 5, "omit_mac: expected yes or no"},
        BadConfig{GOOD "answer = twice\n", 5, "answer: expected all or first"},
        BadConfig{GOOD "name = 0123456789012345678901234567890\n", 5, "name: at most 30 bytes, got 31"},
        BadConfig{GOOD "name = tab\there\n", 5, "name: control characters"},
        BadConfig{GOOD "[converter]\nip = 10.77.1.10/16\nmac = 00:1A:2B:3C:4D:5F\ngeneration = 2\n", 6,
                  "address 10.77.1.10 is already used by the converter of line 2"}));

#undef GOOD

TEST(SimConfig, FileErrorsNameTheFile) {
    try {
        LoadConfigFile("/nonexistent/converters.ini");
        FAIL() << "no error for a missing file";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/converters.ini:0: cannot be read");
    }
}

}  // namespace
}  // namespace corvane::sim
