// The command side's protocol cores, without sockets: exact replies, the
// stored settings, restarts and every fault switch.
#include "sim/core/commands.h"

#include "config/tea.h"
#include "platform/crypto/aes_cbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvane::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The same key goes to config::TEA, which makes the login texts, and to the sessions that decipher
// them, so the two sides must share this one constant.
constexpr LoginKey kKey = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
// Each byte of a scrambled packet is XORed with this value. A packet opens with 0x00, which
// travels as 0x3C, while a plain command opens with '$' (0x24), so the first byte on a connection
// tells the two forms apart.
constexpr std::uint8_t kScramble = 0x3C;
constexpr CipherKey kCipherKey = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// The literal replies below are written out from these values, for example 19200 as the bytes 00
// 00 4B 00 in the second generation's read reply. Changing a value here means changing those
// tables too. Fields not set here, such as ip_mode and password, keep their defaults, which is why
// $GLC is expected to answer 0.
ConverterSettings Sample(Generation generation) {
    ConverterSettings s;
    s.generation = generation;
    s.address = 0xC0A8000A;  // 192.168.0.10
    s.netmask = 0xFFFFFF00;
    s.gateway = 0xC0A80001;
    s.name = "Boiler room";
    s.model = "PLMA-902";
    s.firmware = "1.07";
    s.command_port = 5005;
    s.listen_port = 4001;
    s.filter = true;
    s.filter_start = 0xC0A80014;
    s.filter_end = 0xC0A8001E;
    s.baud_rate = 19200;
    s.pack_timeout = 25;
    return s;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// The span borrows the string's bytes. A literal passed here becomes a temporary string that lives
// until the end of the full expression, so the result may go straight into Process but must not be
// kept in a variable.
std::span<const std::uint8_t> Span(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Everything a session sends for `input`, steps joined.
std::string Replies(const Effects& effects) {
    // Delays, close marks and the borders between steps are lost here: a split reply joins up to
    // the same text as a whole one. Tests that care about timing or pieces look at effects.steps
    // themselves.
    std::string all;
    for (const Step& step : effects.steps) all += Text(step.bytes);
    return all;
}

// Member order matters: stored is copied from running, so running has to come first, and session
// comes last so that it is destroyed before the settings it was given.
struct FirstGeneration : ::testing::Test {
    ConverterSettings running = Sample(Generation::kFirst);
    ConverterSettings stored = running;

    // The session is made on the first call, so a test can still set running.command_faults before
    // it. Later calls reuse it, which keeps half-received lines and the command count from one
    // call to the next. A test that wants a new count builds its own session.
    Effects Send(const std::string& bytes) {
        if (!session) session = std::make_unique<FirstGenerationSession>(running, stored, kKey, kScramble);
        return session->Process(Span(bytes));
    }
    std::unique_ptr<FirstGenerationSession> session;
};

TEST_F(FirstGeneration, ReadsAnswerPercentLettersValueCrLf) {
    const std::pair<const char*, const char*> cases[] = {
        {"$GBM\r\n", "%GBMPLMA-902\r\n"},
        {"$GBV\r\n", "%GBV1.07\r\n"},
        {"$GBN\r\n", "%GBNBoiler room\r\n"},
        {"$GLC\r\n", "%GLC0\r\n"},
        {"$GLI\r\n", "%GLI192.168.0.10\r\n"},
        {"$GLN\r\n", "%GLN255.255.255.0\r\n"},
        {"$GLG\r\n", "%GLG192.168.0.1\r\n"},
        {"$GBC\r\n", "%GBC5005\r\n"},
        {"$GVP\r\n", "%GVP4001\r\n"},
        {"$GOF\r\n", "%GOF1\r\n"},
        {"$GOI\r\n", "%GOI192.168.0.20:192.168.0.30\r\n"},
        {"$XYZ\r\n", "%ERR\r\n"},
        {"hello\r\n", "%ERR\r\n"},
    };
    for (const auto& [command, reply] : cases) {
        const Effects effects = Send(command);
        // ASSERT rather than EXPECT, because the lines below index steps[0] and would read past an
        // empty vector.
        ASSERT_EQ(effects.steps.size(), 1u) << command;
        EXPECT_EQ(Text(effects.steps[0].bytes), reply);
        EXPECT_EQ(effects.steps[0].delay_ms, 0);
        EXPECT_FALSE(effects.steps[0].close);
    }
    EXPECT_EQ(stored.name, running.name);
}

TEST_F(FirstGeneration, WritesAreAcknowledgedStoredAndNotRunningUntilRestart) {
    struct Case {
        const char* command;
        std::function<bool(const ConverterSettings&)> stored;
    };
    // The loop adds the line ending. Later checks depend on these rows: the address, the netmask,
    // the command port and the name written here are read again after the restart.
    const Case cases[] = {
        {"$SBNPump station", [](const ConverterSettings& s) { return s.name == "Pump station"; }},
        {"$SLC1", [](const ConverterSettings& s) { return s.ip_mode == kIpDhcp; }},
        {"$SLI10.0.0.7", [](const ConverterSettings& s) { return s.address == 0x0A000007u; }},
        {"$SLN255.255.0.0", [](const ConverterSettings& s) { return s.netmask == 0xFFFF0000u; }},
        {"$SLG10.0.0.1", [](const ConverterSettings& s) { return s.gateway == 0x0A000001u; }},
        {"$SBC6006", [](const ConverterSettings& s) { return s.command_port == 6006; }},
        {"$SVP502", [](const ConverterSettings& s) { return s.listen_port == 502; }},
        {"$SBPsecret", [](const ConverterSettings& s) { return s.password && s.password_text == "secret"; }},
        {"$SOF0", [](const ConverterSettings& s) { return !s.filter; }},
        {"$SOI10.0.0.2:10.0.0.9",
         [](const ConverterSettings& s) { return s.filter_start == 0x0A000002u && s.filter_end == 0x0A000009u; }},
    };
    for (const Case& c : cases) {
        const std::string command = c.command;
        // The reply repeats the three letters after '$': "$SBC6006" gives substr(1, 3) = "SBC" and
        // so "%SBCOK".
        EXPECT_EQ(Replies(Send(command + "\r\n")), "%" + command.substr(1, 3) + "OK\r\n");
        EXPECT_TRUE(c.stored(stored)) << command;
    }
    // Reads report the stored settings; the running ones wait for the restart.
    EXPECT_EQ(Replies(Send("$GLI\r\n")), "%GLI10.0.0.7\r\n");
    EXPECT_EQ(running.address, 0xC0A8000Au);
    EXPECT_EQ(running.name, "Boiler room");

    // The session only raises the restart flag and sends nothing. Copying the stored settings into
    // the running ones is the caller's work, done here by ApplyStoredSettings.
    const Effects restart = Send("$SYCR\r\n");
    EXPECT_TRUE(restart.restart);
    EXPECT_THAT(restart.steps, IsEmpty());
    ApplyStoredSettings(running, stored);
    EXPECT_EQ(running.address, 0x0A000007u);
    EXPECT_EQ(running.prefix_length, 16);  // from the new netmask
    EXPECT_EQ(running.command_port, 6006);
    EXPECT_EQ(running.name, "Pump station");
}

TEST_F(FirstGeneration, WrongValuesAreRefusedAndChangeNothing) {
    // The values sit just outside what is taken: a name of 31 bytes where 30 fit, a password of
    // nine where eight fit, ports 0 and 65536 on either side of 1 to 65535, an octet of 256.
    // Missing values, and a filter range lacking its second address, are refused as well.
    const char* cases[] = {"$SBN0123456789012345678901234567890",  // 31 bytes
                           "$SLC2",        "$SLC",          "$SLI10.0.0",     "$SLN255.255.255.256",
                           "$SLGgateway",  "$SBC0",         "$SBC65536",      "$SVP-1",
                           "$SBP123456789", "$SOF", "$SOI10.0.0.1", "$SOI10.0.0.1:",
                           "$SOIa:b"};
    // A copy, not a reference, since the session writes into stored itself.
    const ConverterSettings before = stored;
    for (const std::string command : cases) {
        EXPECT_EQ(Replies(Send(command + "\r\n")), "%" + command.substr(1, 3) + "FAIL\r\n") << command;
    }
    EXPECT_EQ(stored.name, before.name);
    EXPECT_EQ(stored.address, before.address);
    EXPECT_EQ(stored.command_port, before.command_port);
    EXPECT_EQ(stored.password_text, before.password_text);
    EXPECT_EQ(stored.filter_start, before.filter_start);
}

// Without password protection any login text is accepted, even an empty one. With it, the
// deciphered text must equal the password exactly: another letter case or one extra character
// fails, and so does the password sent in clear. The wrong_password fault overrules both and
// refuses every login.
TEST_F(FirstGeneration, LoginChecksTheSystemsEncipheredPassword) {
    // The system's own cipher makes the login text; the converter deciphers it.
    const config::TEA tea(kKey);
    struct Case {
        bool protected_;
        bool wrong_password_fault;
        std::string line;
        const char* reply;
    };
    const Case cases[] = {
        {false, false, "$LOG\r\n", "%LOGOK\r\n"},
        {false, false, "$LOG" + tea.EncipherText("anything") + "\r\n", "%LOGOK\r\n"},
        {true, false, "$LOG" + tea.EncipherText("s3cret") + "\r\n", "%LOGOK\r\n"},
        {true, false, "$LOG" + tea.EncipherText("S3cret") + "\r\n", "%LOGFAIL\r\n"},
        {true, false, "$LOG" + tea.EncipherText("s3cret!") + "\r\n", "%LOGFAIL\r\n"},
        {true, false, "$LOG\r\n", "%LOGFAIL\r\n"},
        {true, false, "$LOGs3cret\r\n", "%LOGFAIL\r\n"},
        {true, true, "$LOG" + tea.EncipherText("s3cret") + "\r\n", "%LOGFAIL\r\n"},
        {false, true, "$LOG\r\n", "%LOGFAIL\r\n"},
    };
    for (const Case& c : cases) {
        running.password = c.protected_;
        running.password_text = "s3cret";
        running.command_faults.wrong_password = c.wrong_password_fault;
        // Each row gets its own session, built after running has been changed for that row, so no
        // earlier login or command count can influence the answer.
        FirstGenerationSession fresh(running, stored, kKey, kScramble);
        EXPECT_EQ(Replies(fresh.Process(Span(c.line))), c.reply) << c.line;
    }
}

// This session is built without a key or a scramble byte, since it compares the text after $LOG
// with the password directly. It knows no other command: $GBM, which the converter's command port
// answers, gets %ERR here.
TEST_F(FirstGeneration, TheLoginPortTakesThePasswordInClear) {
    struct Case {
        bool protected_;
        bool wrong_password_fault;
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {false, false, "$LOG\r\n", "%LOGOK\r\n"},
        {false, false, "$LOGanything\r\n", "%LOGOK\r\n"},
        {true, false, "$LOGs3cret\r\n", "%LOGOK\r\n"},
        {true, false, "$LOGs3cre\r\n", "%LOGFAIL\r\n"},
        {true, false, "$LOG\r\n", "%LOGFAIL\r\n"},
        {true, true, "$LOGs3cret\r\n", "%LOGFAIL\r\n"},
        {false, false, "$GBM\r\n", "%ERR\r\n"},
    };
    for (const Case& c : cases) {
        running.password = c.protected_;
        running.password_text = "s3cret";
        running.command_faults.wrong_password = c.wrong_password_fault;
        LoginPortSession login(running, stored);
        const Effects effects = login.Process(Span(c.line));
        EXPECT_EQ(Replies(effects), c.reply) << c.line;
        ASSERT_EQ(effects.commands.size(), 1u);
        // rfind with start position 0 can match only at the beginning, so this checks that the log
        // entry starts with the prefix, whatever follows it.
        EXPECT_EQ(effects.commands[0].rfind("login port: ", 0), 0u);
    }
}

TEST(Xtea, DeciphersWhatItEnciphersAndMatchesAPublishedVector) {
    // Published XTEA vector: key 000102..0F, plaintext 41424344 45464748.
    const LoginKey key = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    // Both functions work in place: the enciphered words replace the plain ones and are then the
    // input of XteaDecipher. The text's bytes are packed with the highest first, so 41 42 43 44 is
    // the word 0x41424344.
    std::uint32_t block[2] = {0x41424344, 0x45464748};
    XteaEncipher(key, block);
    EXPECT_EQ(block[0], 0x497DF3D0u);
    EXPECT_EQ(block[1], 0x72612CB5u);
    XteaDecipher(key, block);
    EXPECT_EQ(block[0], 0x41424344u);
    EXPECT_EQ(block[1], 0x45464748u);
}

TEST_F(FirstGeneration, CommandsArriveInAnyPiecesAndEveryOneIsLogged) {
    // No line ending has arrived yet, so the bytes are held back and neither a reply nor an error
    // comes out.
    EXPECT_THAT(Send("$GB").steps, IsEmpty());
    // This piece finishes $GBM, brings $GBN whole and leaves $SBN waiting, because '\r' alone does
    // not end a command. The escape \xE7 stops before 'y', which is no hexadecimal digit.
    const Effects effects = Send("M\r\n$GBN\r\n$SBNx\xE7y\r");
    EXPECT_EQ(Replies(effects), "%GBMPLMA-902\r\n%GBNBoiler room\r\n");
    const Effects rest = Send("\n");
    EXPECT_EQ(Replies(rest), "%SBNOK\r\n");
    EXPECT_THAT(effects.commands, ElementsAre("$GBM", "$GBN"));
    // The log shows the byte 0xE7 as the four characters \xE7, so an entry stays printable
    // whatever a client sends.
    EXPECT_THAT(rest.commands, ElementsAre("$SBNx\\xE7y"));
    EXPECT_EQ(session->commands_seen(), 3);
}

TEST_F(FirstGeneration, AConnectionThatStartsWithAScrambledPacketIsAnsweredInPackets) {
    // Two commands in three packets, the second cut across two arrivals.
    const auto packet = [](std::string_view payload) {
        // A packet is a zero byte, a length byte and the payload, and the XOR covers the two head
        // bytes too. "$GB" is 00 03 24 47 42 before and 3C 3F 18 7B 7E after. With one length byte
        // a payload can have at most 255 bytes.
        Bytes p = {0x00, static_cast<std::uint8_t>(payload.size())};
        p.insert(p.end(), payload.begin(), payload.end());
        for (std::uint8_t& b : p) b ^= kScramble;
        return p;
    };
    Bytes wire = packet("$GB");
    const Bytes rest = packet("M\r\n$SLC1\r\n");
    // The four bytes are the packet's head, 'M' and '\r'. The first command still lacks its '\n'
    // at this point, so the first Process call must return no steps.
    wire.insert(wire.end(), rest.begin(), rest.begin() + 4);
    session = std::make_unique<FirstGenerationSession>(running, stored, kKey, kScramble);
    EXPECT_THAT(session->Process(wire).steps, IsEmpty());
    const Effects effects = session->Process(std::span(rest).subspan(4));
    EXPECT_THAT(effects.commands, ElementsAre("$GBM", "$SLC1"));
    ASSERT_EQ(effects.steps.size(), 2u);
    // Each reply travels in a packet of its own. The expected text is scrambled for the
    // comparison, which checks the head bytes along with the payload.
    EXPECT_EQ(effects.steps[0].bytes, packet("%GBMPLMA-902\r\n"));
    EXPECT_EQ(effects.steps[1].bytes, packet("%SLCOK\r\n"));
    EXPECT_EQ(stored.ip_mode, kIpDhcp);
}

// ---- fault switches: the same for both generations, shown on the first ----

TEST_F(FirstGeneration, FaultSwitchesActOnTheirCommandOnly) {
    // Each row is one fault set to strike at the third command. The two commands before it and the
    // one after it show that the count starts at 1 and that the fault hits no neighbour.
    struct Case {
        const char* name;
        CommandFaults faults;
        std::vector<Step> third;  // the steps for the third command, "$GBN"
    };
    const Bytes reply = {'%', 'G', 'B', 'N', 'B', 'o', 'i', 'l', 'e', 'r', ' ', 'r', 'o', 'o', 'm', '\r', '\n'};
    // The reply has 17 bytes, and half of that rounded down is 8: the split sends "%GBNBoil" and,
    // after the pause, "er room" with its line ending. The iterator points into reply, which
    // therefore has to outlive the table's construction.
    const auto half = reply.begin() + 8;
    CommandFaults silent, garbled, delayed, delayed_all, split, closing;
    silent.silent_on = 3;
    garbled.garble_on = 3;
    delayed.delay_ms = 4900;
    delayed.delay_on = 3;
    // delay_on stays 0 here, which makes the delay apply to every reply instead of one numbered
    // command.
    delayed_all.delay_ms = 700;
    split.split_on = 3;
    closing.close_after = 3;
    const Case cases[] = {
        {"silent", silent, {}},
        {"garbled", garbled, {{0, Bytes(reply.begin(), reply.begin() + 5), false}}},  // "%GBNB"
        {"delayed", delayed, {{4900, reply, false}}},
        {"delayed, every reply", delayed_all, {{700, reply, false}}},
        {"split", split, {{0, Bytes(reply.begin(), half), false}, {kSplitPauseMs, Bytes(half, reply.end()), false}}},
        {"closed", closing, {{0, reply, false}, {0, {}, true}}},
    };
    for (const Case& c : cases) {
        // The faults are set before the session is built, and the session is new for each row, so
        // its command count starts again and "$GBN" is the third command every time.
        running.command_faults = c.faults;
        FirstGenerationSession fresh(running, stored, kKey, kScramble);
        fresh.Process(Span("$GBM\r\n$GBV\r\n"));
        const Effects third = fresh.Process(Span("$GBN\r\n"));
        ASSERT_EQ(third.steps.size(), c.third.size()) << c.name;
        for (std::size_t i = 0; i < c.third.size(); ++i) {
            EXPECT_EQ(third.steps[i].delay_ms, c.third[i].delay_ms) << c.name;
            EXPECT_EQ(third.steps[i].bytes, c.third[i].bytes) << c.name;
            EXPECT_EQ(third.steps[i].close, c.third[i].close) << c.name;
        }
        ASSERT_EQ(third.commands.size(), 1u);
        // Only the start is compared, because some faults append a note to the log entry, such as
        // "  [no reply: silent_on]".
        EXPECT_EQ(third.commands[0].rfind("$GBN", 0), 0u);
        // The fourth command is answered plainly (unless every reply is late).
        const Effects fourth = fresh.Process(Span("$GLC\r\n"));
        // This holds in the closing row too: the session goes on answering after its close step,
        // so acting on that step is left to whoever sends the bytes.
        ASSERT_EQ(fourth.steps.size(), 1u) << c.name;
        EXPECT_EQ(Text(fourth.steps[0].bytes), "%GLC0\r\n");
        // With delay_on = 3 the fourth reply comes at once; with delay_on = 0 and delay_ms = 700
        // it is late like the others. The remaining rows have both at 0 and expect no delay.
        EXPECT_EQ(fourth.steps[0].delay_ms, c.faults.delay_on == 0 ? c.faults.delay_ms : 0) << c.name;
    }
}

TEST_F(FirstGeneration, ASilentWriteChangesNothingAndRefusedWritesAreRefused) {
    running.command_faults.silent_on = 2;
    EXPECT_EQ(Replies(Send("$SBNfirst\r\n")), "%SBNOK\r\n");
    // The second command of this session is the silenced one. Port 6000 would be a valid write, so
    // the unchanged 5005 below shows that silence means the command was not carried out, not
    // merely left unanswered.
    const Effects silent = Send("$SBC6000\r\n");
    EXPECT_THAT(silent.steps, IsEmpty());
    EXPECT_THAT(silent.commands, ElementsAre("$SBC6000  [no reply: silent_on]"));
    EXPECT_EQ(stored.name, "first");
    EXPECT_EQ(stored.command_port, 5005);

    // A silent restart command does not restart; the same command unsilenced does.
    FirstGenerationSession restarting(running, stored, kKey, kScramble);
    // This session counts from 1 again, so the harmless address write uses up the first place and
    // silent_on = 2 strikes the restart command that follows.
    EXPECT_FALSE(restarting.Process(Span("$SLI10.0.0.7\r\n")).restart);
    const Effects ignored = restarting.Process(Span("$SYCR\r\n"));
    EXPECT_FALSE(ignored.restart);
    EXPECT_THAT(ignored.commands, ElementsAre("$SYCR  [no reply: silent_on]"));
    EXPECT_TRUE(restarting.Process(Span("$SYCR\r\n")).restart);

    // Clearing the faults first removes silent_on, which would otherwise swallow this last
    // session's second command, the $GBN read.
    running.command_faults = {};
    running.command_faults.refuse_writes = true;
    FirstGenerationSession refusing(running, stored, kKey, kScramble);
    EXPECT_EQ(Replies(refusing.Process(Span("$SBNsecond\r\n"))), "%SBNFAIL\r\n");
    // Refusing writes leaves reads alone. The name is "first" because every session in this test
    // works on the same stored settings, and the first session wrote it there.
    EXPECT_EQ(Replies(refusing.Process(Span("$GBN\r\n"))), "%GBNfirst\r\n");
}

TEST_F(FirstGeneration, AGarbledReplyIsCutToFiveBytesAndItsCommandTakesEffect) {
    using Wire = std::function<Bytes(std::string_view)>;
    const Wire raw = [](std::string_view line) { return Bytes(line.begin(), line.end()); };
    const Wire framed = [](std::string_view line) {
        Bytes p = {0x00, static_cast<std::uint8_t>(line.size())};
        p.insert(p.end(), line.begin(), line.end());
        for (std::uint8_t& b : p) b ^= kScramble;
        return p;
    };
    // The factories capture the fixture by reference and build a session only when the loop calls
    // them, by which time garble_on is set.
    const auto converter = [&] { return std::make_unique<FirstGenerationSession>(running, stored, kKey, kScramble); };
    const auto login_port = [&] { return std::make_unique<LoginPortSession>(running, stored); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CommandSession>()> make;
        Wire wire;  // how the connection carries a line
        const char* second;
        const char* garbled;  // the second's reply
        const char* third;
        const char* third_reply;
    };
    // In each row the second command is the garbled one, and its expected reply is the first five
    // bytes of the full one: "%SBNO" from "%SBNOK". In the converter rows the third command reads
    // the name back, which shows that the write was stored although its answer arrived broken.
    const Case cases[] = {
        {"raw", converter, raw, "$SBNPump\r\n", "%SBNO", "$GBN\r\n", "%GBNPump\r\n"},
        // The packet is whole, the line inside it is not.
        {"framed", converter, framed, "$SBNPump\r\n", "%SBNO", "$GBN\r\n", "%GBNPump\r\n"},
        {"login port", login_port, raw, "$LOGx\r\n", "%LOGO", "$LOG\r\n", "%LOGOK\r\n"},
    };
    running.command_faults.garble_on = 2;
    for (const Case& c : cases) {
        // The row before may have stored "Pump". Without this reset the next row's read would
        // succeed even if its own write had been lost.
        stored.name = "Boiler room";
        const auto session = c.make();
        EXPECT_EQ(Replies(session->Process(c.wire("$LOG\r\n"))), Text(c.wire("%LOGOK\r\n"))) << c.name;
        const Effects second = session->Process(c.wire(c.second));
        // For the framed row the expected bytes are a packet whose length byte is 5: the text is
        // cut first and packed afterwards.
        EXPECT_EQ(Replies(second), Text(c.wire(c.garbled))) << c.name;
        ASSERT_EQ(second.commands.size(), 1u);
        EXPECT_THAT(second.commands[0], ::testing::EndsWith("  [garbled reply: garble_on]"));
        EXPECT_EQ(Replies(session->Process(c.wire(c.third))), Text(c.wire(c.third_reply))) << c.name;
    }
}

// ---- second generation ----

struct SecondGeneration : ::testing::Test {
    // cipher is the first member, so it exists before any session is given a reference to it and
    // is destroyed after the session.
    SecondGeneration() : cipher(platform::CreateAes128Cbc(kCipherKey)) {}

    // A frame as the system's library sends it: frame byte 2, length, AES of
    // two bytes + the message.
    Bytes Frame(const Bytes& message) const {
        // Two leading bytes come before the message inside the ciphertext, and Unframe drops the
        // same two from a reply. A three-byte message makes five plain bytes, padded to 16, so its
        // frame has 3 + 16 = 19 bytes.
        Bytes plain = {0x5A, 0xC3};
        plain.insert(plain.end(), message.begin(), message.end());
        const Bytes ciphertext = *cipher->Encrypt(platform::AesBlock{}, plain, platform::CipherPadding::kPkcs7);
        // The length counts the ciphertext only, not the three head bytes, and is sent high byte
        // first.
        Bytes frame = {2, static_cast<std::uint8_t>(ciphertext.size() >> 8), static_cast<std::uint8_t>(ciphertext.size())};
        frame.insert(frame.end(), ciphertext.begin(), ciphertext.end());
        return frame;
    }
    // The message inside a reply frame; the frame must be whole.
    Bytes Unframe(const Bytes& frame) const {
        // EXPECT is used here because ASSERT needs a function returning void. When deciphering
        // fails, the empty result makes the caller's comparison fail as well.
        EXPECT_GE(frame.size(), 3u);
        const std::size_t length = std::size_t{frame[1]} << 8 | frame[2];
        EXPECT_EQ(frame.size(), 3 + length);
        const auto plain = cipher->Decrypt(platform::AesBlock{}, std::span(frame).subspan(3), platform::CipherPadding::kPkcs7);
        EXPECT_TRUE(plain.has_value());
        if (!plain || plain->size() < 2) return {};
        return Bytes(plain->begin() + 2, plain->end());
    }
    // Sends one message and returns the deciphered reply, or an empty message when there is none.
    // It expects a single step, so tests of split replies, restarts and garbled frames call
    // Process themselves.
    Bytes Exchange(const Bytes& message) {
        if (!session) session = std::make_unique<SecondGenerationSession>(running, stored, *cipher);
        const Effects effects = session->Process(Frame(message));
        if (effects.steps.empty()) return {};
        EXPECT_EQ(effects.steps.size(), 1u);
        return Unframe(effects.steps[0].bytes);
    }

    std::unique_ptr<platform::Aes128Cbc> cipher;
    ConverterSettings running = Sample(Generation::kSecond);
    ConverterSettings stored = running;
    std::unique_ptr<SecondGenerationSession> session;
};

Bytes Login(const std::string& password) {
    Bytes message = {0x01, 0x00, 0x08};
    // The password field always has eight bytes: "pump" becomes 70 75 6D 70 and four zeros, and
    // characters after the eighth are left out.
    for (std::size_t i = 0; i < 8; ++i) message.push_back(i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0);
    return message;
}

TEST_F(SecondGeneration, LoginAcceptsTheRightPasswordWithStatusOne) {
    running.password = true;
    running.password_text = "pump";
    EXPECT_EQ(Exchange(Login("pump")), (Bytes{0x81, 0x00, 0x01, 0x01}));
    EXPECT_EQ(Exchange(Login("pumP")), (Bytes{0x81, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Exchange(Login("pump1")), (Bytes{0x81, 0x00, 0x01, 0x00}));
    // The same session answers all these logins, so the results can change only if it looks at the
    // running settings anew for each command. Status 1 means accepted here, whereas a write
    // reports success with 0.
    running.password = false;
    EXPECT_EQ(Exchange(Login("")), (Bytes{0x81, 0x00, 0x01, 0x01}));
    running.command_faults.wrong_password = true;
    EXPECT_EQ(Exchange(Login("")), (Bytes{0x81, 0x00, 0x01, 0x00}));
}

TEST_F(SecondGeneration, ReadReplyCarriesEverySettingWithItsTotalLength) {
    const Bytes reply = Exchange({0x05, 0x00, 0x00});
    // After the head come items of type, length and value, numbers with the high byte first: port
    // 5005 is 0x13 0x8D. The third byte, 83, counts the whole message with its head, unlike the
    // login and write replies, where the length counts only the status byte. Item 18, which sets
    // the password in a write, does not appear.
    const Bytes expected = {
        0x85, 0x00, 83,
        10, 8, 'P', 'L', 'M', 'A', '-', '9', '0', '2',
        7, 11, 'B', 'o', 'i', 'l', 'e', 'r', ' ', 'r', 'o', 'o', 'm',
        17, 1, 0,
        2, 4, 192, 168, 0, 10,
        3, 4, 255, 255, 255, 0,
        4, 4, 192, 168, 0, 1,
        12, 2, 0x13, 0x8D,
        14, 2, 0x0F, 0xA1,
        15, 4, 0x00, 0x00, 0x4B, 0x00,
        16, 2, 0x00, 25,
        8, 1, 0,
        19, 1, 1,
        20, 4, 192, 168, 0, 20,
        21, 4, 192, 168, 0, 30,
    };
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(expected.size(), 83u);
}

TEST_F(SecondGeneration, AWriteIsTakenWhole) {
    // The system's example: baud rate 115200, with its two closing zero bytes.
    EXPECT_EQ(Exchange({0x04, 0x00, 0x09, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00}),
              (Bytes{0x84, 0x00, 0x01, 0x00}));
    // The value bytes 00 01 C2 00 are 0x0001C200 = 115200.
    EXPECT_EQ(stored.baud_rate, 115200u);

    // The third byte is a placeholder for the length, filled in once all items have been added.
    Bytes all = {0x04, 0x00, 0x00};
    const auto item = [&](std::initializer_list<std::uint8_t> bytes) { all.insert(all.end(), bytes); };
    item({7, 30, 'N', 'e', 'w'});
    // The name item announces 30 bytes and "New" fills three, so 27 zeros follow. The stored name
    // must end at the first zero.
    all.resize(all.size() + 27, 0);
    item({17, 1, 0});
    item({2, 4, 10, 0, 0, 7});
    item({3, 4, 255, 255, 0, 0});
    item({4, 4, 10, 0, 0, 1});
    item({12, 2, 0x17, 0x70});
    item({14, 2, 0x01, 0xF6});
    item({16, 2, 0x00, 0x32});
    item({18, 8, 'n', 'e', 'w', 'p', 'w', 0, 0, 0});
    item({19, 1, 0});
    item({8, 1, 1});
    item({20, 4, 10, 0, 0, 2});
    item({21, 4, 10, 0, 0, 9});
    // A write's length is the message size minus 2: here 96 - 2 = 94, which still fits in the low
    // byte. By the same rule the empty write of three bytes carries 1.
    all[2] = static_cast<std::uint8_t>(all.size() - 2);
    EXPECT_EQ(Exchange(all), (Bytes{0x84, 0x00, 0x01, 0x00}));
    EXPECT_EQ(stored.name, "New");
    EXPECT_EQ(stored.address, 0x0A000007u);
    EXPECT_EQ(stored.netmask, 0xFFFF0000u);
    EXPECT_EQ(stored.gateway, 0x0A000001u);
    EXPECT_EQ(stored.command_port, 6000);
    EXPECT_EQ(stored.listen_port, 502);
    EXPECT_EQ(stored.pack_timeout, 50);
    EXPECT_EQ(stored.password_text, "newpw");
    EXPECT_TRUE(stored.password);
    EXPECT_FALSE(stored.filter);
    EXPECT_EQ(stored.filter_start, 0x0A000002u);
    EXPECT_EQ(stored.filter_end, 0x0A000009u);
    EXPECT_EQ(running.name, "Boiler room");  // until the restart
    // The empty write is answered too.
    EXPECT_EQ(Exchange({0x04, 0x00, 0x01}), (Bytes{0x84, 0x00, 0x01, 0x00}));
}

TEST_F(SecondGeneration, AWriteWithOneBadPartChangesNothing) {
    const Bytes refused[] = {
        {0x04, 0x00, 0x0A, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00},  // length byte off by one
        {0x04, 0x00, 0x0B, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 12, 2, 0x00, 0x00},  // port 0
        {0x04, 0x00, 0x0A, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 2, 3, 1, 2, 3},  // 3-byte address
        {0x04, 0x00, 0x09, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 17, 1, 2},  // ip mode 2
        {0x04, 0x00, 0x08, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 10, 1, 'X'},  // the model is read-only
        {0x04, 0x00, 0x05, 0x0F, 0x04, 0x00, 0x01},  // item cut short
    };
    for (const Bytes& message : refused) {
        EXPECT_EQ(Exchange(message), (Bytes{0x84, 0x00, 0x01, 0x01})) << Hex(message);
    }
    // The port 0 row has a valid baud rate item ahead of the bad port, so a session that stored
    // items while still checking the rest would leave 115200 here.
    EXPECT_EQ(stored.baud_rate, 19200u);
    running.command_faults.refuse_writes = true;
    EXPECT_EQ(Exchange({0x04, 0x00, 0x09, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00}),
              (Bytes{0x84, 0x00, 0x01, 0x01}));
    EXPECT_EQ(stored.baud_rate, 19200u);
}

TEST_F(SecondGeneration, RestartHasNoReplyAndOtherCodesAreRefused) {
    session = std::make_unique<SecondGenerationSession>(running, stored, *cipher);
    const Effects restart = session->Process(Frame({0x02, 0x00, 0x00}));
    EXPECT_TRUE(restart.restart);
    EXPECT_THAT(restart.steps, IsEmpty());
    EXPECT_THAT(restart.commands, ElementsAre("02 00 00"));
    // A reply's code is the request's with the top bit set, 0x09 becoming 0x89, and this holds for
    // unknown codes too. The session keeps answering after the restart command, since it only
    // reports the restart.
    EXPECT_EQ(Exchange({0x09, 0x00, 0x00}), (Bytes{0x89, 0x00, 0x01, 0x01}));

    // Silenced, the restart command does not restart (and garbling has no reply to break).
    running.command_faults.silent_on = 1;
    running.command_faults.garble_on = 2;
    SecondGenerationSession fresh(running, stored, *cipher);
    const Effects silent = fresh.Process(Frame({0x02, 0x00, 0x00}));
    EXPECT_FALSE(silent.restart);
    EXPECT_THAT(silent.commands, ElementsAre("02 00 00  [no reply: silent_on]"));
    const Effects unbroken = fresh.Process(Frame({0x02, 0x00, 0x00}));
    EXPECT_TRUE(unbroken.restart);
    EXPECT_THAT(unbroken.steps, IsEmpty());
    // Although garble_on names this command, the entry carries no garble note, because there was
    // no reply to break.
    EXPECT_THAT(unbroken.commands, ElementsAre("02 00 00"));
}

TEST_F(SecondGeneration, AGarbledReplyIsAFrameInFormOnlyAndTheWriteTakesEffect) {
    running.command_faults.garble_on = 2;
    session = std::make_unique<SecondGenerationSession>(running, stored, *cipher);
    EXPECT_EQ(Exchange(Login("")), (Bytes{0x81, 0x00, 0x01, 0x01}));
    const Effects garbled = session->Process(Frame({0x04, 0x00, 0x09, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00}));
    ASSERT_EQ(garbled.steps.size(), 1u);
    // The head is in order, with type 2 and length 2, but two bytes cannot be a 16-byte AES block,
    // so Decrypt has to fail whatever the key.
    EXPECT_EQ(garbled.steps[0].bytes, (Bytes{0x02, 0x00, 0x02, 0x5A, 0xA5}));
    EXPECT_FALSE(cipher->Decrypt(platform::AesBlock{}, std::span(garbled.steps[0].bytes).subspan(3),
                                 platform::CipherPadding::kPkcs7));
    EXPECT_THAT(garbled.commands, ElementsAre(::testing::EndsWith("  [garbled reply: garble_on]")));
    EXPECT_EQ(stored.baud_rate, 115200u);
    // The third command gets a whole frame again, and its contents come from stored, not running:
    // the read already includes the baud rate written by the garbled command.
    EXPECT_EQ(Exchange({0x05, 0x00, 0x00}), BuildReadReply(stored));
}

TEST_F(SecondGeneration, FramesArriveInAnyPiecesAndRepliesAreFreshFrames) {
    session = std::make_unique<SecondGenerationSession>(running, stored, *cipher);
    Bytes two = Frame({0x05, 0x00, 0x00});
    const Bytes second = Frame(Login(""));
    two.insert(two.end(), second.begin(), second.end());
    std::vector<Step> steps;
    for (std::size_t i = 0; i < two.size(); ++i) {
        const Effects effects = session->Process(std::span(two).subspan(i, 1));
        // Both frames have 19 bytes, since the three-byte and the eleven-byte message each pad to
        // one 16-byte block. Replies are therefore due exactly at i = 18 and i = 37.
        const bool frame_end = i + 1 == two.size() - second.size() || i + 1 == two.size();
        EXPECT_EQ(effects.steps.size(), frame_end ? 1u : 0u) << i;
        steps.insert(steps.end(), effects.steps.begin(), effects.steps.end());
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(Unframe(steps[0].bytes), BuildReadReply(stored));
    EXPECT_EQ(steps[1].bytes[0], 2);
    EXPECT_EQ(Unframe(steps[1].bytes), (Bytes{0x81, 0x00, 0x01, 0x01}));

    // A frame that does not decipher is a command without a reply.
    const Effects garbage = session->Process(Bytes{2, 0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_THAT(garbage.steps, IsEmpty());
    EXPECT_THAT(garbage.commands, ElementsAre("undecipherable frame of 16 bytes"));
}

TEST_F(SecondGeneration, ASplitReplyIsOneFrameInTwoPieces) {
    running.command_faults.split_on = 1;
    session = std::make_unique<SecondGenerationSession>(running, stored, *cipher);
    const Effects effects = session->Process(Frame({0x05, 0x00, 0x00}));
    ASSERT_EQ(effects.steps.size(), 2u);
    EXPECT_EQ(effects.steps[1].delay_ms, kSplitPauseMs);
    // Neither piece can be deciphered alone as a frame; Unframe checks the length in the head
    // against the joined size, so a lost or doubled byte would show.
    Bytes joined = effects.steps[0].bytes;
    joined.insert(joined.end(), effects.steps[1].bytes.begin(), effects.steps[1].bytes.end());
    EXPECT_EQ(Unframe(joined), BuildReadReply(stored));
}

// The environment belongs to the whole process, so the variable is removed at the start, to ignore
// one set outside, and at the end, for the tests that follow.
TEST(LoginKey, TheSystemsDefaultUnlessTheVariableParses) {
    ::unsetenv(config::kLoginKeyVariable);
    EXPECT_EQ(LoginKeySetting(), config::kDefaultLoginKey);
    ::setenv(config::kLoginKeyVariable, "000102030405060708090a0b0c0d0e0F", 1);
    // The 32 digits are read in groups of eight, one group per key word, and upper and lower case
    // may be mixed. Text that does not parse falls back to the default without an error.
    EXPECT_EQ(LoginKeySetting(), (LoginKey{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}));
    ::setenv(config::kLoginKeyVariable, "not a key", 1);
    EXPECT_EQ(LoginKeySetting(), config::kDefaultLoginKey);
    ::unsetenv(config::kLoginKeyVariable);
}

}  // namespace
}  // namespace corvane::sim
