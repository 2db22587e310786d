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

// The schedule the wait keeps while nothing comes: a spin of at most 20,000
// polls (two milliseconds at most), then polls 1 ms apart up to 50 ms, 10 ms
// apart up to 250 ms, 50 ms apart up to 1 s and 200 ms apart up to the five
// seconds.
TEST_F(ReplyWait, AnUnansweredWaitEndsWithTheFiveSecondsAndPollsRarely) {
    bool answered = true;
    const std::uint32_t waited = Wait(answered);
    EXPECT_FALSE(answered);
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 5001u);
    // 50 + 20 + 15 + 20 polls after the spin (and a few at the edges), not
    // five thousand.
    constexpr int kSpinPolls = 20000;
    constexpr int kPollsAfterSpin = 50 + (250 - 50) / 10 + (1000 - 250) / 50 + (5000 - 1000) / 200 + 4;
    EXPECT_LE(net->reads, kSpinPolls + kPollsAfterSpin);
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

// A reply is taken at the first poll after it comes: at most one sleep of
// the schedule late (10 ms after 50 ms, 50 ms after 250 ms, 200 ms after a
// second), and never after the five seconds.
TEST_F(ReplyWait, ALateReplyIsTakenWithinTheLongerSleep) {
    const struct {
        int at;
        std::uint32_t before;  // taken before this
    } cases[] = {{51, 61}, {249, 259}, {251, 301}, {999, 1049}, {1001, 1201}, {3003, 3203}, {4999, 5002}, {5000, 5002}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        model.reset();
        auto owned = std::make_unique<CountingTransport>(clock);
        net = owned.get();
        net->replyAtMs = c.at;
        model = std::make_unique<ConfigModelConvV1>(std::move(owned), ModelServices{messages, clock});
        bool answered = false;
        const std::uint32_t waited = Wait(answered);
        EXPECT_TRUE(answered);
        EXPECT_GE(waited, static_cast<std::uint32_t>(c.at));
        EXPECT_LT(waited, c.before);
        EXPECT_LE(waited, 5001u);
    }
}

}  // namespace
}  // namespace corvane::config
