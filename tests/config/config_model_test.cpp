// What both generations share: opening, the reply wait, the address check.
#include <gmock/gmock.h>

#include "config/config_model_v1.h"
#include "model_fixture.h"

namespace corvane::config {
namespace {

using ::testing::ElementsAre;
using Model = ModelFixture<ConfigModelConvV1>;

TEST(IsValidIp, DottedTextsAndTheirLimits) {
    const struct {
        const char* text;
        int max;
        int valid;
    } cases[] = {
        {"192.168.0.1", 255, 1}, {"255.255.255.255", 255, 1}, {"010.0.0.1", 255, 1},
        {"256.1.1.1", 255, 0},   {"1.2.3", 255, 0},            {"1.2.3.4.5", 255, 0},
        {"1..2.3", 255, 0},      {".1.2.3.4", 255, 0},         {"1.2.3.4.", 255, 0},
        {" 1.2.3.4", 255, 0},    {"1.2.3.4 ", 255, 0},         {"", 255, 0},
        {"1.2.3.a", 255, 0},     {"10.0.0.255", 254, 0},       {"10.0.0.254", 254, 1},
        {"0000000000.0.0.1", 255, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigModel::IsValidIp(c.text, c.max), c.valid) << c.text << " max " << c.max;
    }
}

TEST(AtoL, ReadsLikeTheCLibrary) {
    EXPECT_EQ(AtoL("5005"), 5005);
    EXPECT_EQ(AtoL("  42abc"), 42);
    EXPECT_EQ(AtoL("-7"), -7);
    EXPECT_EQ(AtoL("+8"), 8);
    EXPECT_EQ(AtoL("x1"), 0);
    EXPECT_EQ(AtoL(""), 0);
    // The number is too large even for a signed 64-bit integer. The result is held at the largest
    // 32-bit value, also on platforms where long has 64 bits.
    EXPECT_EQ(AtoL("99999999999999999999"), 2147483647);
}

TEST_F(Model, OpenReportsTheLibraryErrorUntranslatedAndCloses) {
    net->openResult = kOpenFailed;
    net->lastError = "WinSock error 10061: Connection refused.";
    EXPECT_FALSE(model->Open("10.77.1.10", 5005, 25000));
    EXPECT_EQ(net->openedAddress, "10.77.1.10");
    EXPECT_EQ(net->openedPort, 5005);
    EXPECT_EQ(net->openedTimeout, 25000);
    // A failed Open closes the connection itself. The count rises again on the second failure
    // below.
    EXPECT_EQ(net->closes, 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "WinSock error 10061: Connection refused.");
    EXPECT_EQ(messages.shown[0].caption, "Error");
    EXPECT_EQ(messages.shown[0].kind, ports::MsgKind::Error);
    EXPECT_EQ(messages.shown[0].buttons, ports::kMsgOk);

    // A time-out gives the library no text: the box still says what happened.
    net->lastError.clear();
    EXPECT_FALSE(model->Open("10.77.1.10", 5005, 25000));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, "Unable to connect to converter");
    EXPECT_EQ(messages.shown[1].caption, "Error");
    EXPECT_EQ(net->closes, 2);
    // Leaves one message in the list, so the size of 1 checked next shows that the missing library
    // added no second box.
    messages.shown.pop_back();

    net->openResult = kOpenNoLibrary;  // the binding has spoken already
    EXPECT_FALSE(model->Open("10.77.1.10", 5005, 25000));
    EXPECT_EQ(messages.shown.size(), 1u);

    net->openResult = kOpenConnected;
    EXPECT_TRUE(model->Open("10.77.1.10", 5005, 25000));
}

TEST_F(Model, WaitReplyTakesFiveSecondsAndNoMore) {
    // The limit includes its end: a reply due at exactly 5000 ms still counts, one at 5100 ms does
    // not. The unanswered case stands last, so no later wait in this test can meet its reply.
    const struct {
        int delayMs;
        bool answered;
    } cases[] = {{0, true}, {4900, true}, {5000, true}, {5100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        net->respond = [&](const fakes::Bytes&) { return fakes::ScriptedReply{fakes::ToBytes("%LOGOK\r\n"), c.delayMs}; };
        const std::uint32_t start = clock.TickMs();
        ReplyBuffer reply{};
        const std::uint8_t request[] = {'x'};
        net->Write(request, 1, 0, nullptr);
        EXPECT_EQ(model->WaitReply(reply), c.answered);
        // Unsigned subtraction gives the right span even if the tick counter wraps in between. Up
        // to 2 ms beyond the limit are tolerated, and an unanswered wait must not give up early
        // either.
        const std::uint32_t waited = clock.TickMs() - start;
        EXPECT_LE(waited, 5002u);
        if (!c.answered) EXPECT_GE(waited, 5000u);
        clock.Advance(1000);  // the user's pause before the next command
    }
}

TEST_F(Model, ALateReplyIsNotTakenForTheNextCommandsReply) {
    int command = 0;
    // The first reply is due 5100 ms after its command, so Login gives up at about 5000 ms. The
    // 500 ms added afterwards make the late bytes due before the second Login, which can succeed
    // only if they are kept out of its reply.
    net->respond = [&](const fakes::Bytes&) {
        ++command;
        return command == 1 ? fakes::ScriptedReply{fakes::ToBytes("late"), 5100}
                            : fakes::ScriptedReply{fakes::ToBytes("%LOGOK\r\n"), 10};
    };
    EXPECT_FALSE(model->Login("", false));
    clock.Advance(500);
    net->respond = [&](const fakes::Bytes&) { return fakes::ScriptedReply{fakes::ToBytes("%LOGOK\r\n"), 10}; };
    EXPECT_TRUE(model->Login("", false));
}

TEST_F(Model, WaitReplyKeepsBytesBehindTheReply) {
    net->respond = [](const fakes::Bytes&) { return fakes::ScriptedReply{fakes::ToBytes("ab"), 0}; };
    ReplyBuffer reply{};
    // A known filler shows which bytes WaitReply touched. Two bytes arrive, so the third must
    // still be 'z', and only the received count tells the caller where the reply ends.
    reply.fill('z');
    const std::uint8_t request[] = {'x'};
    net->Write(request, 1, 0, nullptr);
    std::uint32_t received = 0;
    ASSERT_TRUE(model->WaitReply(reply, &received));
    EXPECT_EQ(received, 2u);
    EXPECT_THAT(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 3), ElementsAre('a', 'b', 'z'));
}

}  // namespace
}  // namespace corvane::config
