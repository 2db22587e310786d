// First-generation conversations against a scripted converter.
#include <gmock/gmock.h>

#include <map>

#include "config/config_model_v1.h"
#include "config/reply_v1.h"
#include "model_fixture.h"

namespace corvane::config {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using fakes::Bytes;
using fakes::ScriptedReply;
using fakes::ToBytes;
using V1 = ModelFixture<ConfigModelConvV1>;

// A converter answering each command from a table; unknown commands get nothing.
std::function<ScriptedReply(const Bytes&)> Answers(std::map<std::string, std::string> table) {
    // The table is copied into the function, so a caller may pass a temporary or change its own
    // table later without affecting the answers already set.
    return [table](const Bytes& written) {
        const auto it = table.find(std::string(written.begin(), written.end()));
        // The third field marks silence: no reply ever comes, and the model has to run into its
        // time-out. A misspelt command in a test therefore shows as a failure and not as an empty
        // answer.
        if (it == table.end()) return ScriptedReply{{}, 0, true};
        return ScriptedReply{ToBytes(it->second), 3};
    };
}

// Acknowledges every write command.
ScriptedReply Acknowledge(const Bytes& written) {
    // Takes the three letters behind the dollar sign: "$SBNBomba 2" gives "SBN" and so the reply
    // "%SBNOK" with its line end. The command must not be empty, or substr throws.
    const std::string text(written.begin(), written.end());
    return ScriptedReply{ToBytes("%" + text.substr(1, 3) + "OK\r\n"), 2};
}

TEST_F(V1, LoginWithAndWithoutPassword) {
    // Only these two exact commands are answered, so a password encoded differently would meet
    // silence and fail the login.
    net->respond = Answers({{"$LOG\r\n", "%LOGOK\r\n"}, {"$LOG497df3d072612cb5\r\n", "%LOGOK\r\n"}});
    EXPECT_TRUE(model->Login("", false));
    EXPECT_TRUE(model->Login("ABCDEFGH", true));
    EXPECT_THAT(net->WrittenTexts(), ElementsAre("$LOG\r\n", "$LOG497df3d072612cb5\r\n"));
    EXPECT_THAT(net->frameBytes, ElementsAre(0, 0));
    // Four characters of command, sixteen hex digits for the password and two for the line end.
    EXPECT_EQ(net->writes[1].size(), 22u);
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(net->closes, 0);
}

// A refusal is a wrong password; silence refuses nothing and is a time-out.
TEST_F(V1, LoginRefusedIsAWrongPasswordUnansweredATimeOutAndBothClose) {
    // The second case shows that the acknowledgement must match as a whole: one byte behind the
    // line end turns it into a refusal.
    const struct {
        const char* name;
        std::function<ScriptedReply(const Bytes&)> respond;
        const char* message;
        const char* key;
    } cases[] = {
        {"refused",
         [](const Bytes&) {
             return ScriptedReply{ToBytes("%LOGFAIL\r\n"), 1};
         },
         "Invalid password", "WRONG_PASSWORD"},
        {"more after the acknowledgement",
         [](const Bytes&) {
             return ScriptedReply{ToBytes("%LOGOK\r\nx"), 1};
         },
         "Invalid password", "WRONG_PASSWORD"},
        {"silent",
         [](const Bytes&) {
             return ScriptedReply{{}, 0, true};
         },
         "Converter exceeded the response time", "TIME_OUT"},
    };
    // The fake's counter runs on over all cases, so this one rises along with it. Each failed
    // login must close exactly once.
    int closes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        net->respond = c.respond;
        EXPECT_FALSE(model->Login("secret", true));
        EXPECT_THAT(messages.Texts(), ElementsAre(c.message));
        EXPECT_EQ(model->LastErrorKey(), c.key);
        EXPECT_EQ(net->closes, ++closes);
    }
}

// A complete set of answers, which tests copy before altering one entry. The keys hold the line
// end because Answers compares the whole command. The byte E9 is é in Windows-1252.
const std::map<std::string, std::string> kConverter = {
    {"$GBM\r\n", "%GBMPLMA-902\r\n"},  {"$GBV\r\n", "%GBV1.05\r\n"},
    {"$GBN\r\n", "%GBNCaldeira \xE9\r\n"}, {"$GLC\r\n", "%GLC0\r\n"},
    {"$GLI\r\n", "%GLI10.77.1.10\r\n"}, {"$GLN\r\n", "%GLN255.255.255.0\r\n"},
    {"$GLG\r\n", "%GLG10.77.1.1\r\n"},  {"$GBC\r\n", "%GBC5005\r\n"},
    {"$GVP\r\n", "%GVP4001\r\n"},       {"$GOF\r\n", "%GOF1\r\n"},
    {"$GOI\r\n", "%GOI192.168.0.10:192.168.0.20\r\n"},
};

TEST_F(V1, ReadSettingsAsksElevenQuestionsInOrder) {
    net->respond = Answers(kConverter);
    ConfigMemo record;
    ASSERT_TRUE(model->ReadSettings(record));
    EXPECT_THAT(net->WrittenTexts(), ElementsAre("$GBM\r\n", "$GBV\r\n", "$GBN\r\n", "$GLC\r\n", "$GLI\r\n",
                                                 "$GLN\r\n", "$GLG\r\n", "$GBC\r\n", "$GVP\r\n", "$GOF\r\n",
                                                 "$GOI\r\n"));
    // The converter sent "PLMA-902", so the stored model name is a replacement and not the text
    // received.
    EXPECT_EQ(record.GetModelName(), "NXR-730");
    EXPECT_EQ(record.GetFirmwareVersion(), "1.05");
    // The single byte E9 has become the character é of this source, so the name was converted on
    // its way into the record.
    EXPECT_EQ(record.GetDeviceName(), "Caldeira é");
    EXPECT_EQ(record.GetIpMode(), 0);
    EXPECT_EQ(record.GetIpAddress(), "10.77.1.10");
    EXPECT_EQ(record.GetNetmask(), "255.255.255.0");
    EXPECT_EQ(record.GetGateway(), "10.77.1.1");
    EXPECT_EQ(record.GetCommandPort(), 5005);
    EXPECT_EQ(record.GetListenPort(), 4001);
    EXPECT_TRUE(record.GetIpFilter());
    EXPECT_EQ(record.GetFilterStartIp(), "192.168.0.10");
    EXPECT_EQ(record.GetFilterEndIp(), "192.168.0.20");
    // None of the eleven questions asks about these two settings, so they keep the values of a new
    // record.
    EXPECT_FALSE(record.GetPasswordEnabled());
    EXPECT_EQ(record.GetBaudRate(), 0);
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(V1, ReadValuesAtTheEdges) {
    const struct {
        const char* name;
        const char* command;
        const char* reply;
        std::function<void(const ConfigMemo&)> check;
    } cases[] = {
        {"other letter case is not replaced", "$GBM\r\n", "%GBMplma-902\r\n",
         [](const ConfigMemo& r) { EXPECT_EQ(r.GetModelName(), "plma-902"); }},
        {"range ending in a colon", "$GOI\r\n", "%GOI10.0.0.1:\r\n",
         [](const ConfigMemo& r) {
             // The text before the colon is the start and the text behind it the end, so a colon
             // in last place leaves the end empty. Without a colon, as in the next case, the whole
             // text is the start.
             EXPECT_EQ(r.GetFilterStartIp(), "10.0.0.1");
             EXPECT_EQ(r.GetFilterEndIp(), "");
         }},
        {"range without a colon", "$GOI\r\n", "%GOI10.0.0.1\r\n",
         [](const ConfigMemo& r) {
             EXPECT_EQ(r.GetFilterStartIp(), "10.0.0.1");
             EXPECT_EQ(r.GetFilterEndIp(), "");
         }},
        {"number read like atol", "$GBC\r\n", "%GBC 4002x\r\n",
         [](const ConfigMemo& r) { EXPECT_EQ(r.GetCommandPort(), 4002); }},
        {"filter flag any non-zero", "$GOF\r\n", "%GOF7\r\n",
         [](const ConfigMemo& r) { EXPECT_TRUE(r.GetIpFilter()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so exactly one answer differs from the good converter and
        // the read still runs through all its questions.
        auto table = kConverter;
        table[c.command] = c.reply;
        net->respond = Answers(table);
        ConfigMemo record;
        ASSERT_TRUE(model->ReadSettings(record));
        c.check(record);
    }
}

// A reply counts only whole: its command's prefix, one line, its line end.
// Anything else fails the read there, silently (the window says the read
// failed), and the settings read so far say nothing more.
TEST_F(V1, AReplyThatIsNotWholeFailsTheRead) {
    // A whole reply has at least six characters, four of prefix and two of line end. "%GB" with
    // its line end has five and cannot carry even an empty value.
    const struct {
        const char* name;
        const char* command;
        const char* reply;
    } cases[] = {
        {"shorter than six characters", "$GBN\r\n", "%GB\r\n"},
        {"the prefix and a byte, no line end", "$GBM\r\n", "%GBMx"},
        {"no line end", "$GLI\r\n", "%GLI10.77.1.10"},
        {"another command's prefix", "$GLN\r\n", "%GLI255.255.255.0\r\n"},
        {"two lines", "$GBN\r\n", "%GBNa\r\n%GBNb\r\n"},
        {"a bare line feed", "$GBC\r\n", "%GBC5005\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        // Without this, the key left by the previous case would satisfy the check below even if
        // the new failure set none.
        model->ClearLastErrorKey();
        auto table = kConverter;
        table[c.command] = c.reply;
        net->respond = Answers(table);
        ConfigMemo record;
        EXPECT_FALSE(model->ReadSettings(record));
        EXPECT_EQ(model->LastErrorKey(), ConfigModel::kBadReplyKey);
        EXPECT_THAT(messages.shown, IsEmpty());
        EXPECT_EQ(net->WrittenTexts().back(), c.command) << "no command after it";
    }
}

TEST_F(V1, ReadStopsAtTheFirstUnansweredCommandSilently) {
    auto table = kConverter;
    table.erase("$GLI\r\n");  // the fifth command
    net->respond = Answers(table);
    ConfigMemo record;
    // A marker in a field that belongs to the sixth command, which is not sent. If it survives,
    // the failed read left alone the fields it had not reached, while the mode and name from
    // earlier answers are stored.
    record.SetNetmask("kept");
    EXPECT_FALSE(model->ReadSettings(record));
    EXPECT_EQ(net->writes.size(), 5u);
    EXPECT_EQ(record.GetIpMode(), 0);
    EXPECT_EQ(record.GetDeviceName(), "Caldeira é");
    EXPECT_EQ(record.GetNetmask(), "kept");
    EXPECT_THAT(messages.shown, IsEmpty());
    // Unlike a refused login, a failed read leaves the connection open.
    EXPECT_EQ(net->closes, 0);
}

// The state that the write tests compare against. Password protection is not set here, so it has
// its default.
ConfigMemo DeviceAsRead() {
    ConfigMemo m;
    m.SetDeviceName("Caldeira");
    m.SetIpMode(kIpModeStatic);
    m.SetIpAddress("10.77.1.10");
    m.SetNetmask("255.255.255.0");
    m.SetGateway("10.77.1.1");
    m.SetCommandPort(5005);
    m.SetListenPort(4001);
    m.SetIpFilter(false);
    m.SetFilterStartIp("0.0.0.0");
    m.SetFilterEndIp("0.0.0.0");
    return m;
}

TEST_F(V1, WritesOnlyWhatChangedInTheConvertersOrder) {
    const struct {
        const char* name;
        std::function<void(ConfigMemo&)> edit;
        std::vector<std::string> sent;
    } cases[] = {
        {"nothing changed", [](ConfigMemo&) {}, {}},
        {"everything changed",
         [](ConfigMemo& d) {
             d.SetDeviceName("Bomba 2");
             d.SetIpAddress("10.77.1.20");
             d.SetNetmask("255.255.0.0");
             d.SetGateway("10.77.1.254");
             d.SetCommandPort(6000);
             d.SetListenPort(4002);
             d.SetPasswordEnabled(true);
             d.SetPassword("novo");
             d.SetIpFilter(true);
             d.SetFilterEndIp("10.77.1.99");
         },
         {"$SBNBomba 2\r\n", "$SLI10.77.1.20\r\n", "$SLN255.255.0.0\r\n", "$SLG10.77.1.254\r\n", "$SBC6000\r\n",
          "$SVP4002\r\n", "$SBPnovo\r\n", "$SOF1\r\n", "$SOI0.0.0.0:10.77.1.99\r\n"}},
        {"static to DHCP sends the mode alone",
         [](ConfigMemo& d) { d.SetIpMode(kIpModeDhcp); d.SetIpAddress("1.2.3.4"); },
         {"$SLC1\r\n"}},
        {"letter case of a name matters", [](ConfigMemo& d) { d.SetDeviceName("caldeira"); },
         {"$SBNcaldeira\r\n"}},
        {"reached with a password, no change requested",
         [](ConfigMemo& d) { d.SetPasswordEnabled(true); d.SetPassword(""); }, {}},
        {"a name in Windows-1252", [](ConfigMemo& d) { d.SetDeviceName("Ação"); },
         {"$SBNA\xE7\xE3o\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake collects commands across cases, so the list is emptied to compare this case
        // alone.
        net->writes.clear();
        net->respond = Acknowledge;
        ConfigMemo desired = DeviceAsRead();
        c.edit(desired);
        // The expected lists show when a difference is not sent: an address edited together with a
        // switch to DHCP is left out, and an empty password means that no change is wanted, even
        // with protection on.
        EXPECT_TRUE(model->WriteSettings(DeviceAsRead(), desired));
        EXPECT_EQ(net->WrittenTexts(), c.sent);
    }
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(V1, DhcpToStaticWithUnchangedAddressesSendsTheModeAlone) {
    // Only the mode differs. The addresses are compared with what the converter reported, not with
    // the mode, so equal ones stay unsent although it now becomes static.
    ConfigMemo device = DeviceAsRead();
    device.SetIpMode(kIpModeDhcp);
    net->respond = Acknowledge;
    EXPECT_TRUE(model->WriteSettings(device, DeviceAsRead()));
    EXPECT_THAT(net->WrittenTexts(), ElementsAre("$SLC0\r\n"));
}

TEST_F(V1, AWriteFailureStopsTheSequence) {
    // Three changes in sending order: name, address, port. The address in the middle fails, which
    // shows both that the name went out before it and that the port did not follow.
    ConfigMemo desired = DeviceAsRead();
    desired.SetDeviceName("Novo");
    desired.SetIpAddress("10.77.1.20");
    desired.SetCommandPort(6000);

    // Refused: "Wrong value: " and the field; later commands not sent.
    net->respond = [](const Bytes& w) {
        // The third character tells the commands apart: 'L' in "$SLI" is refused, while 'B' in
        // "$SBN" is acknowledged.
        return w[2] == 'L' ? ScriptedReply{ToBytes("%SLIERR\r\n"), 1} : Acknowledge(w);
    };
    EXPECT_FALSE(model->WriteSettings(DeviceAsRead(), desired));
    EXPECT_THAT(net->WrittenTexts(), ElementsAre("$SBNNovo\r\n", "$SLI10.77.1.20\r\n"));
    EXPECT_THAT(messages.Texts(), ElementsAre("Wrong value: IP Address"));

    // Unanswered midway: a communication error.
    messages.shown.clear();
    net->writes.clear();
    net->respond = [](const Bytes& w) { return w[2] == 'L' ? ScriptedReply{{}, 0, true} : Acknowledge(w); };
    EXPECT_FALSE(model->WriteSettings(DeviceAsRead(), desired));
    EXPECT_EQ(net->writes.size(), 2u);
    // Silence gives a general message without a field, whereas a refusal names the field that was
    // rejected.
    EXPECT_THAT(messages.Texts(), ElementsAre("Communication Error"));
    EXPECT_EQ(net->closes, 0);
}

TEST_F(V1, RestartSendsTheCommandWithoutWaiting) {
    // No reply has been scripted, so success here depends on the write alone. A failed write is
    // then the case that returns false.
    EXPECT_TRUE(model->Restart());
    EXPECT_THAT(net->WrittenTexts(), ElementsAre("$SYCR\r\n"));
    net->writeOk = false;
    EXPECT_FALSE(model->Restart());
}

// The reply handling on its own, as the fuzz target drives it.
TEST(V1Replies, ReplyLinesOutsideTheModel) {
    // Zeros fill the rest of the buffer and mark the end of a shorter reply. The copy is cut at
    // the buffer's size, so a longer text cannot run past it.
    auto buffer = [](std::string_view text) {
        ReplyBuffer reply{};
        std::copy_n(text.begin(), std::min(text.size(), reply.size()), reply.begin());
        return reply;
    };
    struct Case {
        std::string_view reply;
        bool login;
        bool sbnAcknowledged;
    };
    for (const Case& c : {Case{"%LOGOK\r\n", true, false}, Case{"%LOGOK\r\nx", false, false},
                          Case{"%SBNOK\r\n", false, true}, Case{"%SBNOK\n", false, false}, Case{"", false, false}}) {
        EXPECT_EQ(IsLoginReplyAccepted(buffer(c.reply)), c.login) << c.reply;
        EXPECT_EQ(IsWriteAcknowledged("$SBN", buffer(c.reply)), c.sbnAcknowledged) << c.reply;
    }
    // An empty command would make "%OK" with its line end look like a perfect match, so it has to
    // be refused outright.
    EXPECT_FALSE(IsWriteAcknowledged("", buffer("%OK\r\n")));

    ConfigMemo record;
    EXPECT_FALSE(StoreReadReply("$SBN", buffer("%SBNname\r\n"), record));  // a write is no read
    EXPECT_FALSE(StoreReadReply("$GBN", buffer("%GBNname"), record));      // not whole
    EXPECT_FALSE(StoreReadReply("$GBN", buffer("%GBVname\r\n"), record));  // another command's
    // After three refused replies the name is still empty, so a reply is checked completely before
    // anything is stored.
    EXPECT_EQ(record.GetDeviceName(), "");
    // A reply filling the whole buffer, without a zero byte: all of it counts.
    const std::string full = "%GBN" + std::string(kReplyBufferSize - 6, 'n') + "\r\n";
    // Four characters of prefix, kReplyBufferSize - 6 of name and two of line end fill the buffer
    // exactly. The reader must stop at the buffer's size and not search for a zero beyond it.
    EXPECT_TRUE(StoreReadReply("$GBN", buffer(full), record));
    EXPECT_EQ(record.GetDeviceName(), std::string(kReplyBufferSize - 6, 'n'));
}

}  // namespace
}  // namespace corvane::config
