// Second-generation messages against a scripted converter.
#include <gmock/gmock.h>

#include "config/config_model_v2.h"
#include "model_fixture.h"

namespace corvane::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using fakes::Bytes;
using fakes::ScriptedReply;
using V2 = ModelFixture<ConfigModelConvV2>;

// Builds the scripted answers with 2 as the second field, the same number the tests expect in
// frameBytes for what the model sends. The silent reply is not built here but spelled out with no
// bytes, 0 and true.
ScriptedReply Reply(Bytes bytes) { return ScriptedReply{std::move(bytes), 2}; }

// Covers the login from message to answer: a false second argument succeeds without sending, and
// with true the result depends on the write and on the code byte that comes back.
TEST_F(V2, LoginMessagesAndTheirAnswers) {
    // No password: nothing is sent at all.
    EXPECT_TRUE(model->Login("ignored", false));
    EXPECT_THAT(net->writes, IsEmpty());

    // The answer repeats the request's first byte with the top bit set (0x01 gives 0x81), then a
    // two-byte length and one code byte. Code 1 accepts a login, whereas the answer to a write
    // uses 0 for success.
    net->respond = [](const Bytes&) { return Reply({0x81, 0x00, 0x01, 0x01}); };
    EXPECT_TRUE(model->Login("abc", true));
    // The length 0x0008 counts the password field alone, not the three header bytes. "abc" is
    // filled up with five zeros to reach it.
    EXPECT_THAT(net->writes[0], ElementsAre(0x01, 0x00, 0x08, 'a', 'b', 'c', 0, 0, 0, 0, 0));
    EXPECT_EQ(net->frameBytes[0], 2);

    // The field stays at eight bytes, so the ninth digit is dropped.
    EXPECT_THAT(BuildLoginMessage("123456789"), ElementsAre(0x01, 0x00, 0x08, '1', '2', '3', '4', '5', '6', '7', '8'));

    // Each row must give exactly one message. In the "not sent" row the scripted answer is an
    // acceptance, so only the failed write can make the login fail.
    const struct {
        const char* name;
        ScriptedReply reply;
        bool writeOk;
        const char* message;
    } failures[] = {
        {"refused", Reply({0x81, 0x00, 0x01, 0x00}), true, "Invalid password"},
        {"a lone code byte reads as refused", Reply({0x81}), true, "Invalid password"},
        {"silent", ScriptedReply{{}, 0, true}, true, "Converter exceeded the response time"},
        {"not sent", Reply({0x81, 0, 1, 1}), false, "Communication Error"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // The recorder keeps what earlier rows showed, and ElementsAre would count those texts
        // too.
        messages.shown.clear();
        net->respond = [&](const Bytes&) { return f.reply; };
        net->writeOk = f.writeOk;
        EXPECT_FALSE(model->Login("abc", true));
        EXPECT_THAT(messages.Texts(), ElementsAre(f.message));
    }
    EXPECT_EQ(net->closes, 0);  // the connection stays open
}

// The answer is a chain of items, each a tag, a length byte and the value. The test expects every
// known tag to land in its own field and the skipped ones to leave no trace.
TEST_F(V2, ReadSettingsParsesEveryItem) {
    const Bytes reply = {
        0x85, 0x00, 0x00,                       // length set below
        0x02, 4, 0xC0, 0xA8, 0x00, 0x0A,        // IP 192.168.0.10
        0x03, 3, 255, 255, 0,                   // a three-byte mask
        0x04, 4, 192, 168, 0, 1,
        0x07, 6, 'B', 'o', 'm', 'b', 'a', 0,    // name keeps its zero byte
        0x08, 9, 1,                             // fixed size: length byte ignored
        0x0A, 7, 'N', 'X', 'R', '-', '7', '3', '0',
        0x0C, 2, 0x13, 0x8D,
        0x0E, 2, 0x0F, 0xA1,
        0x0F, 4, 0x00, 0x01, 0xC2, 0x00,
        0x10, 2, 0x00, 0x32,
        0x11, 1, 1,
        0x12, 8, 's', 'e', 'c', 'r', 'e', 't', 0, 0,  // skipped
        0x13, 1, 1,
        0x14, 4, 10, 0, 0, 1,
        0x15, 4, 10, 0, 0, 9,
        0x63, 2, 0xAA, 0xBB,                    // unknown: skipped by its length
    };
    Bytes message = reply;
    // The length in a read answer includes the three header bytes: the message is 90 bytes long,
    // so 90 goes in. That fits the low byte, and the high byte stays 0.
    message[2] = static_cast<std::uint8_t>(message.size());
    net->respond = [&](const Bytes&) { return Reply(message); };

    ConfigMemo record;
    ASSERT_TRUE(model->ReadSettings(record));
    EXPECT_THAT(net->writes, ElementsAre(ElementsAre(0x05, 0x00, 0x00)));
    EXPECT_EQ(record.GetIpAddress(), "192.168.0.10");
    EXPECT_EQ(record.GetNetmask(), "255.255.0");
    EXPECT_EQ(record.GetGateway(), "192.168.0.1");
    // The explicit count of 6 is needed, since a plain literal would end at the zero byte.
    EXPECT_EQ(record.GetDeviceName(), std::string("Bomba\0", 6));
    EXPECT_TRUE(record.GetPasswordEnabled());
    // This also proves how the item before it is stepped over. Advancing by its length byte, 9,
    // would jump past the tag 0x0A into the middle of the name, and the model name would stay
    // empty.
    EXPECT_EQ(record.GetModelName(), "NXR-730");
    // Two bytes, high first: 0x13 * 256 + 0x8D = 4864 + 141 = 5005.
    EXPECT_EQ(record.GetCommandPort(), 5005);
    EXPECT_EQ(record.GetListenPort(), 4001);
    // Four bytes, high first: 0x0001C200 = 65536 + 49664 = 115200.
    EXPECT_EQ(record.GetBaudRate(), 115200);
    EXPECT_EQ(record.GetPackTimeout(), 50);
    EXPECT_EQ(record.GetIpMode(), 1);
    // The reply does hold a password item, but its value must not reach the record.
    EXPECT_EQ(record.GetPassword(), "");
    EXPECT_TRUE(record.GetIpFilter());
    EXPECT_EQ(record.GetFilterStartIp(), "10.0.0.1");
    EXPECT_EQ(record.GetFilterEndIp(), "10.0.0.9");
    EXPECT_EQ(record.GetFirmwareVersion(), "");
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(V2, ReadFailures) {
    ConfigMemo record;
    // Unanswered: false, and the window reports it.
    EXPECT_FALSE(model->ReadSettings(record));
    EXPECT_THAT(messages.shown, IsEmpty());

    // A reply shorter than its header says.
    net->respond = [](const Bytes&) { return Reply({0x85, 0x00, 0x20, 0x02, 4, 10, 0, 0, 1}); };
    // The header announces 0x20, that is 32 bytes, and only 9 arrived.
    EXPECT_FALSE(model->ReadSettings(record));

    // An item running past the announced length is not read.
    net->respond = [](const Bytes&) { return Reply({0x85, 0x00, 0x08, 0x0C, 2, 0x13, 0x8D, 0x11}); };
    ConfigMemo partial;
    // Here the announced 8 bytes are all present, so the read succeeds. The port item fills bytes
    // 3 to 6, and the last byte is a tag with no room for its length, so the IP mode keeps its
    // initial 0.
    EXPECT_TRUE(model->ReadSettings(partial));
    EXPECT_EQ(partial.GetCommandPort(), 5005);
    EXPECT_EQ(partial.GetIpMode(), 0);

    net->writeOk = false;
    EXPECT_FALSE(model->ReadSettings(record));
    // The recorder was not cleared in this test, so this also shows that the two earlier failures
    // put up no message.
    EXPECT_THAT(messages.Texts(), ElementsAre("Communication Error"));
}

// The settings as a converter would report them, with the device name still carrying its trailing
// zeros. The write tests use them as the state to compare against.
ConfigMemo Device() {
    ConfigMemo m;
    m.SetDeviceName(std::string("Bomba\0\0", 7));
    m.SetIpMode(kIpModeStatic);
    m.SetIpAddress("192.168.0.10");
    m.SetNetmask("255.255.255.0");
    m.SetGateway("192.168.0.1");
    m.SetCommandPort(5005);
    m.SetListenPort(4001);
    m.SetBaudRate(9600);
    m.SetPackTimeout(50);
    m.SetPasswordEnabled(true);
    m.SetFilterStartIp("0.0.0.0");
    m.SetFilterEndIp("0.0.0.0");
    return m;
}

// What the window builds from the fields the device settings filled.
ConfigMemo Desired() {
    // Differs from Device() only in the zeros after the name. The "nothing changed" case relies on
    // the comparison ignoring them.
    ConfigMemo m = Device();
    m.SetDeviceName("Bomba");
    return m;
}

TEST_F(V2, WriteMessagesCarryTheChangedItems) {
    // The length in a write message is the bytes after the header plus one: 1 when there are no
    // items, and 9 for the baud rate, whose six-byte item and two zeros make 8.
    const struct {
        const char* name;
        std::function<void(ConfigMemo& device, ConfigMemo& desired)> edit;
        Bytes message;
    } cases[] = {
        {"nothing changed", [](ConfigMemo&, ConfigMemo&) {}, {0x04, 0x00, 0x01}},
        {"baud rate alone closes with two zero bytes",
         [](ConfigMemo&, ConfigMemo& d) { d.SetBaudRate(115200); },
         {0x04, 0x00, 0x09, 0x0F, 0x04, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00}},
        {"DHCP to static writes the mode and all three addresses",
         [](ConfigMemo& dev, ConfigMemo&) { dev.SetIpMode(kIpModeDhcp); },
         {0x04, 0x00, 0x16, 0x11, 1, 0, 0x02, 4, 192, 168, 0, 10, 0x03, 4, 255, 255, 255, 0, 0x04, 4, 192, 168, 0, 1}},
        {"static to DHCP writes the mode alone",
         [](ConfigMemo&, ConfigMemo& d) { d.SetIpMode(kIpModeDhcp); d.SetIpAddress("10.1.1.1"); },
         {0x04, 0x00, 0x04, 0x11, 1, 1}},
        {"empty new password switches protection off",
         [](ConfigMemo&, ConfigMemo& d) { d.SetPassword(""); d.SetPasswordEnabled(false); },
         {0x04, 0x00, 0x04, 0x08, 1, 0}},
        {"new password",
         [](ConfigMemo&, ConfigMemo& d) { d.SetPassword("novo"); },
         {0x04, 0x00, 0x0B, 0x12, 8, 'n', 'o', 'v', 'o', 0, 0, 0, 0}},
        {"ports and time-out, two bytes high first",
         [](ConfigMemo&, ConfigMemo& d) { d.SetCommandPort(40000); d.SetListenPort(4002); d.SetPackTimeout(300); },
         {0x04, 0x00, 0x0D, 0x0C, 2, 0x9C, 0x40, 0x0E, 2, 0x0F, 0xA2, 0x10, 2, 0x01, 0x2C}},
        {"filter on with a range",
         [](ConfigMemo&, ConfigMemo& d) { d.SetIpFilter(true); d.SetFilterStartIp("10.0.0.1"); d.SetFilterEndIp("10.0.0.9"); },
         {0x04, 0x00, 0x10, 0x13, 1, 1, 0x14, 4, 10, 0, 0, 1, 0x15, 4, 10, 0, 0, 9}},
        {"filter off: a range that is no address is not sent",
         [](ConfigMemo&, ConfigMemo& d) { d.SetFilterStartIp("abc"); d.SetFilterEndIp("10.0.0.9"); },
         {0x04, 0x00, 0x07, 0x15, 4, 10, 0, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are built anew for each case, because an edit may change either of them.
        ConfigMemo device = Device();
        ConfigMemo desired = Desired();
        c.edit(device, desired);
        const auto message = BuildWriteMessage(device, desired);
        // Stops the test here if no message was built, since the next line dereferences the
        // result.
        ASSERT_TRUE(message);
        EXPECT_THAT(*message, ElementsAreArray(c.message));
    }

    ConfigMemo renamed = Desired();
    // The letter ç takes two bytes in UTF-8 but must go out as the single byte 0xE7.
    renamed.SetDeviceName("Poço");
    const auto message = BuildWriteMessage(Device(), renamed);
    ASSERT_TRUE(message);
    // Three header bytes, then tag, length byte and a name field of 30 bytes: 3 + 32 = 35. The
    // length byte of the header is 32 + 1 = 33.
    ASSERT_EQ(message->size(), 3u + 32u);
    EXPECT_EQ((*message)[2], 33);
    EXPECT_THAT(Bytes(message->begin() + 3, message->begin() + 9), ElementsAre(0x07, 30, 'P', 'o', 0xE7, 'o'));
}

TEST_F(V2, WriteIsSentEvenWithNothingChangedAndItsAnswerCounts) {
    // For a write, code 0 means success and code 1, used further down, means refusal.
    net->respond = [](const Bytes&) { return Reply({0x84, 0x00, 0x01, 0x00}); };
    EXPECT_TRUE(model->WriteSettings(Device(), Desired()));
    EXPECT_THAT(net->writes, ElementsAre(ElementsAre(0x04, 0x00, 0x01)));
    EXPECT_EQ(net->frameBytes[0], 2);

    net->respond = [](const Bytes&) { return Reply({0x84, 0x00, 0x01, 0x01}); };
    EXPECT_FALSE(model->WriteSettings(Device(), Desired()));
    net->respond = [](const Bytes&) { return ScriptedReply{{}, 0, true}; };
    EXPECT_FALSE(model->WriteSettings(Device(), Desired()));
    // One text for the refused write and one for the silent one, in that order. The successful
    // write added none.
    EXPECT_THAT(messages.Texts(), ElementsAre("Não foi possível enviar os dados (ing)",
                                              "Converter exceeded the response time"));

    messages.shown.clear();
    ConfigMemo bad = Desired();
    // The mode matters: with DHCP the address would not be part of the message, as the static to
    // DHCP case shows.
    bad.SetIpMode(kIpModeStatic);
    bad.SetIpAddress("10.0.0.300");
    // Drops the three messages sent above, so that an empty list proves the wrong address was
    // caught before sending.
    net->writes.clear();
    EXPECT_FALSE(model->WriteSettings(Device(), bad));
    EXPECT_THAT(net->writes, IsEmpty());
    EXPECT_THAT(messages.Texts(), ElementsAre("Wrong value: IP Address"));
}

TEST_F(V2, RestartMessage) {
    // A bare header with length 0. No answer is scripted, and Restart still reports success.
    EXPECT_TRUE(model->Restart());
    EXPECT_THAT(net->writes, ElementsAre(ElementsAre(0x02, 0x00, 0x00)));
    EXPECT_EQ(net->frameBytes[0], 2);
}

}  // namespace
}  // namespace corvane::config
