// The reply wait: how often it polls the transport library's queue while
// nothing comes, and when it takes a reply that does come.
#include <gtest/gtest.h>

#include <memory>

#include "config/config_model_v1.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_message_box.h"

namespace corvane::config {
namespace {

// A connection whose reply "ok" is there from `replyAtMs` on the fake clock
// (never when negative); it counts the reads.
class CountingTransport final : public Transport {
public:
    explicit CountingTransport(fakes::FakeClock& clock) : clock_(clock), start_(clock.TickMs()) {}
    int Open(const std::string&, int, int) override { return kOpenConnected; }
    bool Write(const std::uint8_t*, std::uint32_t count, std::uint8_t, std::uint32_t* written) override {
        if (written) *written = count;
        return true;
    }
    bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) override {
        ++reads;
        received = 0;
        if (replyAtMs >= 0 && !taken_ && clock_.TickMs() - start_ >= static_cast<std::uint32_t>(replyAtMs) &&
            capacity >= 2) {
            buffer[0] = 'o';
            buffer[1] = 'k';
            received = 2;
            taken_ = true;
        }
        return true;
    }
    bool LastError(char*, std::uint32_t) override { return false; }
    void Close() override {}
    bool Flush() override { return true; }

    int reads = 0;
    int replyAtMs = -1;

private:
    fakes::FakeClock& clock_;
    std::uint32_t start_;
    bool taken_ = false;
};

struct ReplyWait : ::testing::Test {
    ReplyWait() {
        auto owned = std::make_unique<CountingTransport>(clock);
        net = owned.get();
        model = std::make_unique<ConfigModelConvV1>(std::move(owned), ModelServices{messages, clock});
    }
    // Milliseconds the fake clock moved during one wait; `answered` its result.
    std::uint32_t Wait(bool& answered) {
        const std::uint32_t start = clock.TickMs();
        ReplyBuffer reply{};
        answered = model->WaitReply(reply);
        return clock.TickMs() - start;
    }

    fakes::FakeClock clock;
    fakes::RecordingMessageBox messages;
    CountingTransport* net = nullptr;
    std::unique_ptr<ConfigModelConvV1> model;
};

TEST_F(ReplyWait, AnUnansweredWaitEndsWithTheFiveSecondsAndPollsRarely) {
    bool answered = true;
    const std::uint32_t waited = Wait(answered);
    EXPECT_FALSE(answered);
    EXPECT_GE(waited, ConfigModel::kReplyTimeoutMs);
    EXPECT_LE(waited, ConfigModel::kReplyTimeoutMs + 1);
    // After the spin: one poll a millisecond at first, then fewer and fewer
    // — not five thousand polls.
    const int afterSpin =
        static_cast<int>(ConfigModel::kShortSleepsMs) +
        static_cast<int>((ConfigModel::kMediumSleepsMs - ConfigModel::kShortSleepsMs) / ConfigModel::kMediumSleepMs) +
        static_cast<int>((ConfigModel::kLongSleepsMs - ConfigModel::kMediumSleepsMs) / ConfigModel::kLongSleepMs) +
        static_cast<int>((ConfigModel::kReplyTimeoutMs - ConfigModel::kLongSleepsMs) / ConfigModel::kSlowSleepMs) + 4;
    EXPECT_LE(net->reads, ConfigModel::kMaxSpinningPolls + afterSpin);
    EXPECT_LE(afterSpin, 200);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ReplyWait, AReplyThatIsThereIsTakenWithoutSleeping) {
    net->replyAtMs = 0;
    bool answered = false;
    EXPECT_EQ(Wait(answered), 0u);
    EXPECT_TRUE(answered);
    EXPECT_EQ(net->reads, 1);
}

TEST_F(ReplyWait, AnEarlyReplyIsTakenWithinAMillisecond) {
    net->replyAtMs = 30;
    bool answered = false;
    EXPECT_EQ(Wait(answered), 30u);
    EXPECT_TRUE(answered);
}

TEST_F(ReplyWait, ALateReplyIsTakenWithinTheLongerSleep) {
    for (const int at : {51, 249, 251, 999, 1001, 3003, 4999, 5000}) {
        SCOPED_TRACE(at);
        model.reset();
        auto owned = std::make_unique<CountingTransport>(clock);
        net = owned.get();
        net->replyAtMs = at;
        model = std::make_unique<ConfigModelConvV1>(std::move(owned), ModelServices{messages, clock});
        bool answered = false;
        const std::uint32_t waited = Wait(answered);
        EXPECT_TRUE(answered);
        EXPECT_GE(waited, static_cast<std::uint32_t>(at));
        EXPECT_LT(waited, static_cast<std::uint32_t>(at) + ConfigModel::SleepAfter(static_cast<std::uint32_t>(at)));
        EXPECT_LE(waited, ConfigModel::kReplyTimeoutMs + 1);
    }
}

}  // namespace
}  // namespace corvane::config
