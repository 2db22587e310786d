/*
 * Feeds configuration texts to ParseConfig and compares the resulting converter settings, or the
 * error, with what each text should give. Parsing turns every [converter] section into one
 * ConverterSettings in the order of the text, and [slave] and [talker] sections go into the bus of
 * the converter above them. The accepting tests check explicit values and then a bare section for
 * the defaults. Refusals are table rows: each BadConfig runs through the one parameterised test,
 * which catches the ConfigError and checks its line number and message. Reading from disk is
 * touched only through a file that cannot be opened.
 */
#include "sim/core/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::sim {
namespace {

TEST(SimConfig, ReadsEveryKey) {
    // The text mixes what the parser has to tolerate: both line endings, comment lines starting
    // with '#' or ';', blank lines, blanks around keys and values, and hexadecimal digits of
    // either case. A '#' inside a value is kept, as in "Boiler room #1", so it starts a comment
    // only at the start of a line.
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
        "answer = first\n"
        "answer_for = 10.77.1.11 , 10.77.2.10,10.77.1.12\n"  // the next converter's address: the point
        "spoof_source = yes\n"
        "[converter]\n"  // an impostor may forge the MAC too
        "ip = 10.77.1.11/24\nmac = 00:1A:2B:3C:4D:5E\ngeneration = 1\n");
    // The checks below index both elements, so the test must stop here if the count is wrong.
    ASSERT_EQ(converters.size(), 2u);
    // Two converters may share a MAC address, while a repeated ip is an error, as the refusal
    // table shows.
    EXPECT_EQ(converters[1].mac, converters[0].mac);
    const ConverterSettings& c = converters[0];
    EXPECT_EQ(c.address, 0x0A4D010Au);
    EXPECT_EQ(c.prefix_length, 24);
    EXPECT_EQ(c.mac, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(c.generation, Generation::kSecond);
    EXPECT_EQ(c.firmware, "WiFi Log 3.2.7");
    EXPECT_EQ(c.name, "Boiler room #1");
    // The netmask key wins over the mask implied by /24, and prefix_length still stays 24. The two
    // can therefore disagree, and code using either has to know which one it needs.
    EXPECT_EQ(c.netmask, 0xFFFF0000u);
    EXPECT_EQ(c.gateway, 0x0A4D01FEu);
    EXPECT_TRUE(c.password);
    EXPECT_EQ(c.command_port, 40000);
    EXPECT_TRUE(c.faults.omit_mac);
    EXPECT_TRUE(c.faults.omit_port);
    EXPECT_TRUE(c.faults.malformed);
    EXPECT_EQ(c.faults.answer, AnswerMode::kFirst);
    EXPECT_EQ(c.faults.answer_for, (std::vector<std::uint32_t>{0x0A4D010B, 0x0A4D020A, 0x0A4D010C}));
    EXPECT_TRUE(c.faults.spoof_source);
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
    EXPECT_TRUE(c.faults.answer_for.empty());
    EXPECT_FALSE(c.faults.spoof_source);
    EXPECT_EQ(converters[1].address, 0x0A4D020Au);
    EXPECT_EQ(converters[1].netmask, 0xFFFFFF00u);
}

TEST(SimConfig, NoSectionIsANetworkWithoutConverters) {
    // Empty input gives an empty vector rather than an error: a missing section is allowed, an
    // incomplete one is not.
    EXPECT_TRUE(ParseConfig("").empty());
    EXPECT_TRUE(ParseConfig("# nothing here\n\n").empty());
}

// One refused text with the error it must cause. The message is only a part of the expected
// wording, so a row may give just its beginning when another row already spells it out in full.
struct BadConfig {
    const char* text;
    // Counted from 1, with blank and comment lines included.
    int line;
    const char* message;
};

// Has no members of its own; it only binds the parameter type, so that several tables can be run
// through the same test under different prefixes.
class SimConfigRefuses : public ::testing::TestWithParam<BadConfig> {};

TEST_P(SimConfigRefuses, NamingTheLine) {
    const BadConfig& bad = GetParam();
    // A plain try block instead of EXPECT_THROW, because the line and the text of the caught error
    // are checked as well. An exception of another type is not caught here and fails the test.
    try {
        ParseConfig(bad.text);
        // FAIL also leaves the test, so a text that is wrongly accepted is reported once, together
        // with its content.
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
        BadConfig{GOOD "answer_for =\n", 5, "answer_for: expected dotted addresses joined by commas"},
        BadConfig{GOOD "answer_for = 10.77.1.11,\n", 5, "answer_for: expected dotted addresses"},
        BadConfig{GOOD "answer_for = 10.77.1.11;10.77.1.12\n", 5, "answer_for: expected dotted addresses"},
        BadConfig{GOOD "answer_for = 10.77.1.11/24\n", 5, "answer_for: expected dotted addresses"},
        BadConfig{GOOD "answer_for = 10.77.1.11,255.255.255.255\n", 5,
                  "answer_for: 255.255.255.255 is not a device's address"},
        BadConfig{GOOD "answer_for = 0.0.0.0\n", 5, "answer_for: 0.0.0.0 is not a device's address"},
        BadConfig{GOOD "answer_for = 10.77.1.11, 10.77.1.11\n", 5, "answer_for: 10.77.1.11 is listed twice"},
        BadConfig{"[converter]\nanswer_for = 10.77.1.9,10.77.1.10\nip = 10.77.1.10/24\nmac = 00:1A:2B:3C:4D:5E\n"
                  "generation = 1\n",
                  2, "answer_for: 10.77.1.10 is the converter's own address"},
        BadConfig{GOOD "spoof_source = 1\n", 5, "spoof_source: expected yes or no"},
        BadConfig{GOOD "spoof_source = yes\n", 5, "spoof_source needs answer_for"},
        BadConfig{GOOD "garble_on = first\n", 5, "garble_on: expected a number from 0 to 1000000"},
        BadConfig{GOOD "name = 0123456789012345678901234567890\n", 5, "name: at most 30 bytes, got 31"},
        BadConfig{GOOD "name = tab\there\n", 5, "name: control characters"},
        BadConfig{GOOD "password_text = 123456789\n", 5, "password_text: at most 8 bytes, got 9"},
        BadConfig{GOOD "model = 0123456789012345678901234567890\n", 5, "model: at most 30 bytes"},
        BadConfig{GOOD "ip_mode = auto\n", 5, "ip_mode: expected static or dhcp, got 'auto'"},
        BadConfig{GOOD "listen_port = 0\n", 5, "listen_port: expected a number from 1 to 65535"},
        BadConfig{GOOD "filter = on\n", 5, "filter: expected yes or no"},
        BadConfig{GOOD "filter_start = 10.0.0\n", 5, "filter_start: expected a dotted address"},
        BadConfig{GOOD "pack_timeout = 65536\n", 5, "pack_timeout: expected a number from 0 to 65535"},
        BadConfig{GOOD "baud_rate = fast\n", 5, "baud_rate: expected a number"},
        BadConfig{GOOD "silent_on = -1\n", 5, "silent_on: expected a number"},
        BadConfig{GOOD "delay_ms = 1.5\n", 5, "delay_ms: expected a number"},
        BadConfig{GOOD "refuse_writes = 1\n", 5, "refuse_writes: expected yes or no"},
        BadConfig{GOOD "[converter]\nip = 10.77.1.10/16\nmac = 00:1A:2B:3C:4D:5F\ngeneration = 2\n", 6,
                  "address 10.77.1.10 is already used by the converter of line 2"}));

// The RS-485 side: the converter's bus keys and the [slave] and [talker] sections.
INSTANTIATE_TEST_SUITE_P(
    Bus, SimConfigRefuses,
    ::testing::Values(
        BadConfig{"[slave]\naddress = 1\n", 1, "[slave] before the first [converter]"},
        BadConfig{"# bus\n[talker]\n", 2, "[talker] before the first [converter]"},
        BadConfig{"[converter]\n[slaves]\n", 2, "unknown section '[slaves]'"},
        BadConfig{GOOD "bus_baud = 299\n", 5, "bus_baud: expected a speed from 300 to 921600, got '299'"},
        BadConfig{GOOD "bus_baud = 921601\n", 5, "bus_baud: expected a speed"},
        BadConfig{GOOD "data_second = share\n", 5, "data_second: expected accept, refuse or drop_first"},
        BadConfig{GOOD "split_replies = 1\n", 5, "split_replies: expected yes or no"},
        BadConfig{GOOD "[slave]\nholding = 1\n", 5, "the slave has no address"},
        BadConfig{GOOD "[slave]\nholding = 1\n[converter]\n", 5, "the slave has no address"},
        BadConfig{GOOD "[slave]\naddress = 0\n", 6, "address: expected a slave address from 1 to 247, got '0'"},
        BadConfig{GOOD "[slave]\naddress = 248\n", 6, "address: expected a slave address"},
        BadConfig{GOOD "[slave]\naddress = 1\naddress = 2\n", 7, "'address' given twice in the slave of line 5"},
        BadConfig{GOOD "[slave]\naddress = 1\nbus_baud = 19200\n", 7, "unknown key 'bus_baud' in a [slave] section"},
        BadConfig{GOOD "[slave]\naddress = 1\nholding = 1 65536\n", 7,
                  "holding: expected register values of 0 to 65535 separated by blanks (17 0x1F), got '65536'"},
        BadConfig{GOOD "[slave]\naddress = 1\nholding = 0x10000\n", 7, "holding: expected register values"},
        BadConfig{GOOD "[slave]\naddress = 1\ninput = 1,2\n", 7, "input: expected register values"},
        BadConfig{GOOD "[slave]\naddress = 1\ninput = 0x\n", 7, "input: expected register values"},
        BadConfig{GOOD "[slave]\naddress = 1\ninput =\n", 7,
                  "input: expected register values of 0 to 65535 separated by blanks, got nothing"},
        BadConfig{GOOD "[slave]\naddress = 1\ndelay_ms = 60001\n", 7, "delay_ms: expected a number from 0 to 60000"},
        BadConfig{GOOD "[slave]\naddress = 1\ncrc_error = 1\n", 7, "crc_error: expected yes or no"},
        BadConfig{GOOD "[slave]\naddress = 1\nvendor = "
                       "01234567890123456789012345678901234567890123456789012345678901234\n",
                  7, "vendor: at most 64 bytes, got 65"},
        BadConfig{GOOD "[slave]\naddress = 1\nserver_id = a\tb\n", 7, "server_id: control characters"},
        BadConfig{GOOD "[talker]\nevery_ms = 100\n", 5, "the talker has no hex or text"},
        BadConfig{GOOD "[talker]\nhex = 01\n[slave]\naddress = 1\n", 5, "the talker has no every_ms"},
        BadConfig{GOOD "[talker]\nhex = 01\ntext = a\n", 7, "give hex or text, not both"},
        BadConfig{GOOD "[talker]\nhex = 1\n", 6, "hex: expected hexadecimal pairs separated by blanks"},
        BadConfig{GOOD "[talker]\nhex = 0102\n", 6, "hex: expected hexadecimal pairs"},
        BadConfig{GOOD "[talker]\nhex = 01 GG\n", 6, "hex: expected hexadecimal pairs"},
        BadConfig{GOOD "[talker]\ntext =\n", 6, "text: expected 1 to 256 bytes, got 0"},
        BadConfig{GOOD "[talker]\nhex = 01\nevery_ms = 9\n", 7, "every_ms: expected a period from 10 to 3600000"},
        BadConfig{GOOD "[talker]\nhex = 01\naddress = 1\n", 7, "unknown key 'address' in a [talker] section"},
        // 12 bytes at 9600 take 12.5 ms
        BadConfig{GOOD "[talker]\ntext = Hello there!\nevery_ms = 12\n", 7,
                  "every_ms: the talker's 12 bytes take 12 ms at 9600 bit/s, as long as its period or longer"}));

#undef GOOD

TEST(SimConfig, ReadsTheBusSectionsIntoTheConverterBeforeThem) {
    // Slaves and talkers alternate, and each kind goes into its own list in the order of the text.
    // The last slave comes after the second [converter] and must end up there, not with the first.
    const auto converters = ParseConfig(
        "[converter]\nip = 10.77.1.10/24\nmac = 00:00:00:00:00:01\ngeneration = 2\nbaud_rate = 19200\n"
        "bus_baud = 19200\ndata_second = refuse\nsplit_replies = yes\n"
        "[slave]\n"
        "address = 1\nholding = 0 17 0x1F  65535\ninput = 0xABCD\nserver_id = PUMP-7\nvendor = Acme Pumps\n"
        "product = AP-300\nrevision = 2.1\ndelay_ms = 15\ncrc_error = yes\n"
        "[talker]\nhex = 01 a0  FF\nevery_ms = 250\n"
        "[slave]\naddress = 1\n"  // a second slave on the same address: a collision, allowed
        "[talker]\ntext = Hello there!\nevery_ms = 13\n"
        "[converter]\nip = 10.77.1.11/24\nmac = 00:00:00:00:00:02\ngeneration = 1\ndata_second = drop_first\n"
        "[slave]\naddress = 247\n");
    ASSERT_EQ(converters.size(), 2u);
    const ConverterSettings& c = converters[0];
    // The bus speed has its own key, bus_baud, apart from the baud_rate that the converter reports
    // as its setting. The talker's sending time is worked out with the bus speed.
    EXPECT_EQ(c.bus.baud, 19200u);
    EXPECT_EQ(c.data_second, SecondClient::kRefuse);
    EXPECT_TRUE(c.split_replies);
    ASSERT_EQ(c.bus.slaves.size(), 2u);
    const SlaveSettings& s = c.bus.slaves[0];
    EXPECT_EQ(s.address, 1);
    // Decimal and 0x values may be mixed, and several blanks count as one separator. 65535 is the
    // largest a 16-bit register holds; 65536 and 0x10000 are refused in the table above.
    EXPECT_EQ(s.holding, (std::vector<std::uint16_t>{0, 17, 0x1F, 65535}));
    EXPECT_EQ(s.input, (std::vector<std::uint16_t>{0xABCD}));
    EXPECT_EQ(s.server_id, "PUMP-7");
    EXPECT_EQ(s.vendor, "Acme Pumps");
    EXPECT_EQ(s.product, "AP-300");
    EXPECT_EQ(s.revision, "2.1");
    EXPECT_EQ(s.delay_ms, 15);
    EXPECT_TRUE(s.crc_error);
    // This slave gives nothing but its address, the one key a [slave] section requires. It repeats
    // the address of the first slave, which is accepted, unlike two converters with the same ip.
    const SlaveSettings& plain = c.bus.slaves[1];  // the defaults
    EXPECT_EQ(plain.address, 1);
    EXPECT_TRUE(plain.holding.empty() && plain.input.empty());
    EXPECT_TRUE(plain.server_id.empty() && plain.vendor.empty() && plain.product.empty() && plain.revision.empty());
    EXPECT_EQ(plain.delay_ms, 2);
    EXPECT_FALSE(plain.crc_error);
    ASSERT_EQ(c.bus.talkers.size(), 2u);
    // The pairs are read in either case and become raw bytes, so the message may hold values that
    // could not be typed as text.
    EXPECT_EQ(c.bus.talkers[0].message, (std::vector<std::uint8_t>{0x01, 0xA0, 0xFF}));
    EXPECT_EQ(c.bus.talkers[0].every_ms, 250);
    // The text becomes its 12 characters and nothing more; no line ending or closing zero is added
    // to what the talker sends.
    EXPECT_EQ(std::string(c.bus.talkers[1].message.begin(), c.bus.talkers[1].message.end()), "Hello there!");
    // At ten bits a byte the message needs 120 bits, which take 6.25 ms at 19200 bit/s, so a
    // period of 13 ms leaves room. At 9600 the same bytes take 12.5 ms, and the table above
    // refuses a period of 12.
    EXPECT_EQ(c.bus.talkers[1].every_ms, 13);  // 12 bytes at 19200: 6.25 ms

    // The second converter starts from defaults again: the first one's bus speed, split_replies
    // and talkers must not carry over. Its slave has 247, the highest address allowed.
    const ConverterSettings& d = converters[1];
    EXPECT_EQ(d.bus.baud, 9600u);
    EXPECT_EQ(d.data_second, SecondClient::kDropFirst);
    EXPECT_FALSE(d.split_replies);
    ASSERT_EQ(d.bus.slaves.size(), 1u);
    EXPECT_EQ(d.bus.slaves[0].address, 247);
    EXPECT_TRUE(d.bus.talkers.empty());
}

TEST(SimConfig, AConverterWithoutBusSectionsHasAnEmptyBusThatAcceptsEveryClient) {
    // Bus sections and bus keys are optional. Leaving them out is no error and gives a bus at 9600
    // bit/s with no devices on it.
    const auto converters = ParseConfig("[converter]\nip = 10.77.1.10/24\nmac = 00:00:00:00:00:01\ngeneration = 1\n");
    ASSERT_EQ(converters.size(), 1u);
    EXPECT_EQ(converters[0].bus.baud, 9600u);
    EXPECT_TRUE(converters[0].bus.slaves.empty());
    EXPECT_TRUE(converters[0].bus.talkers.empty());
    EXPECT_EQ(converters[0].data_second, SecondClient::kAccept);
    EXPECT_FALSE(converters[0].split_replies);
}

TEST(SimConfig, ReadsTheCommandSideKeys) {
    // The first converter sets each key to something other than its default, and the fault numbers
    // all differ (3, 6, 4900, 2, 4, 5, 100). A key that is ignored or lands in another key's field
    // therefore fails a check below.
    const auto converters = ParseConfig(
        "[converter]\nip = 10.77.1.10/24\nmac = 00:00:00:00:00:01\ngeneration = 1\n"
        "model = PLMA-902\npassword_text = s3cret\nip_mode = dhcp\nlisten_port = 502\nfilter = yes\n"
        "filter_start = 10.77.1.2\nfilter_end = 10.77.1.9\nbaud_rate = 115200\npack_timeout = 50\n"
        "wrong_password = yes\nsilent_on = 3\ngarble_on = 6\ndelay_ms = 4900\ndelay_on = 2\nsplit_on = 4\n"
        "close_after = 5\nhang_up_ms = 100\nhang_up_reset = yes\nrefuse_writes = yes\nlogin_port = 5006\n"
        "[converter]\nip = 10.77.1.11/24\nmac = 00:00:00:00:00:02\ngeneration = 2\n");
    ASSERT_EQ(converters.size(), 2u);
    const ConverterSettings& c = converters[0];
    EXPECT_EQ(c.model, "PLMA-902");
    EXPECT_EQ(c.password_text, "s3cret");
    EXPECT_EQ(c.ip_mode, kIpDhcp);
    EXPECT_EQ(c.listen_port, 502);
    EXPECT_TRUE(c.filter);
    EXPECT_EQ(c.filter_start, 0x0A4D0102u);
    EXPECT_EQ(c.filter_end, 0x0A4D0109u);
    EXPECT_EQ(c.baud_rate, 115200u);
    EXPECT_EQ(c.pack_timeout, 50);
    const CommandFaults& f = c.command_faults;
    EXPECT_TRUE(f.wrong_password);
    EXPECT_EQ(f.silent_on, 3);
    EXPECT_EQ(f.garble_on, 6);
    EXPECT_EQ(f.delay_ms, 4900);
    EXPECT_EQ(f.delay_on, 2);
    EXPECT_EQ(f.split_on, 4);
    EXPECT_EQ(f.close_after, 5);
    EXPECT_EQ(f.hang_up_ms, 100);
    EXPECT_TRUE(f.hang_up_reset);
    EXPECT_TRUE(f.refuse_writes);
    EXPECT_EQ(c.login_port, 5006);

    // The bare section shows the defaults and that the faults of the converter before it do not
    // leak in. For silent_on and garble_on, 0 matches no command, since sessions count commands
    // from 1.
    const ConverterSettings& d = converters[1];
    EXPECT_EQ(d.model, "NXR-730");
    EXPECT_EQ(d.password_text, "admin");
    EXPECT_EQ(d.ip_mode, kIpStatic);
    EXPECT_EQ(d.listen_port, 4001);
    EXPECT_FALSE(d.filter);
    EXPECT_EQ(d.baud_rate, 9600u);
    EXPECT_EQ(d.pack_timeout, 10);
    EXPECT_FALSE(d.command_faults.wrong_password);
    EXPECT_EQ(d.command_faults.silent_on, 0);
    EXPECT_EQ(d.command_faults.garble_on, 0);
    EXPECT_EQ(d.command_faults.delay_ms, 0);
    EXPECT_FALSE(d.command_faults.refuse_writes);
    EXPECT_EQ(d.login_port, 0);
}

TEST(SimConfig, FileErrorsNameTheFile) {
    try {
        // The path has to be one that does not exist on any machine running the tests.
        LoadConfigFile("/nonexistent/converters.ini");
        FAIL() << "no error for a missing file";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/converters.ini:0: cannot be read");
    }
}

}  // namespace
}  // namespace corvane::sim
