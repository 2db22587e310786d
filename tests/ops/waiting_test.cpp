// How the command line waits: on its sockets alone (it has no window
// messages), in slices only where a cancel can end the wait, and never in
// slices inside a job, which nothing cancels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

#include "discovery/reply_decoder.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_stand_ins.h"
#include "ops/answer_waiter.h"
#include "ops/jobs.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;

TEST(ConsoleWaits, OneSleepOnTheSocketsOrSlicesWhereACancelCanEndIt) {
    fakes::FakeClock clock;
    fakes::FakeSocketApi sockets{&clock};
    cli::NoEvents events(sockets);
    const std::intptr_t handles[] = {7};

    // Time alone is the caller's to wait.
    EXPECT_FALSE(events.WaitForEvents({}, 500));
    EXPECT_EQ(sockets.waits, 0);

    // Nothing can cancel: one sleep.
    EXPECT_TRUE(events.WaitForEvents(handles, 2500));
    EXPECT_THAT(sockets.waitTimeouts, ElementsAre(2500));

    // A cancel is looked at between slices, and ends the wait.
    sockets.waitTimeouts.clear();
    int asked = 0;
    EXPECT_TRUE(events.WaitForEvents(handles, 1000, [&asked] { return ++asked == 3; }));
    EXPECT_THAT(sockets.waitTimeouts, ElementsAre(100, 100, 100));

    // A readable socket ends it at once; the last slice is what is left.
    sockets.waitTimeouts.clear();
    sockets.readableAtWait = sockets.waits + 2;
    EXPECT_TRUE(events.WaitForEvents(handles, 1000, [] { return false; }));
    EXPECT_THAT(sockets.waitTimeouts, ElementsAre(100, 100));
    sockets.waitTimeouts.clear();
    sockets.readableAtWait = 0;
    EXPECT_TRUE(events.WaitForEvents(handles, 250, [] { return false; }));
    EXPECT_THAT(sockets.waitTimeouts, ElementsAre(100, 100, 50));
}

// A job's searches are never cancelled: its waits reach the shared pump
// without a cancel test, so a wait for a converter is one sleep.
TEST(JobWaits, AJobsWaitsCarryNoCancelTest) {
    class Recording final : public ports::EventPump {
    public:
        void ProcessMessages() override {}
        bool WaitForEvents(std::span<const std::intptr_t>, int timeoutMs, const std::function<bool()>& done) override {
            timeouts.push_back(timeoutMs);
            withTest += done ? 1 : 0;
            return true;
        }
        std::vector<int> timeouts;
        int withTest = 0;
    } shared;
    fakes::FakeClock clock;
    fakes::FakeSocketApi sockets{&clock};
    const lang::Language mainTexts(lang::MainWindowTexts(), lang::kEnglish);
    const lang::Language configTexts(lang::ConfigWindowTexts(), lang::kEnglish);
    ops::SharedServices services{sockets, clock, shared, mainTexts, configTexts, 0, "", "", {}, nullptr};
    const std::atomic<bool> never{false};
    ops::RunJobs(services, 1, 1, never, [](std::size_t, ops::Job& job) {
        const std::intptr_t handles[] = {7};
        job.context().events.WaitForEvents(handles, 250, [] { return false; });
    });
    EXPECT_THAT(shared.timeouts, ElementsAre(250));
    EXPECT_EQ(shared.withTest, 0);
}

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

std::vector<std::uint8_t> ReplyOf(std::uint8_t macLast) {
    return {0xAA, discovery::kElementMac, 6, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, macLast, discovery::kElementPassword, 1, 0,
            0x55};
}

// One waiter for every job: each awaited address is asked at once and then
// every repeat period, from the local address nearest to it; an answer ends
// only the wait for its MAC, the others go on until their time is up.
TEST(AnswerWaiter, AsksEachAddressOnItsOwnScheduleAndHandsOutEachAnswer) {
    using namespace std::chrono_literals;
    fakes::FakeSocketApi sockets;
    sockets.addresses = std::vector<std::uint32_t>{Ip(192, 168, 5, 2), Ip(10, 77, 0, 1)};
    ops::AnswerWaiter waiter(sockets, 0);
    ASSERT_TRUE(waiter.OpenSockets());
    const auto t0 = ops::AnswerWaiter::Clock::time_point{} + 1h;
    const auto a = waiter.Add(Ip(10, 77, 100, 1), "00:1A:2B:3C:4D:01", 3000, 250, t0);
    const auto b = waiter.Add(Ip(10, 77, 100, 2), "00:1A:2B:3C:4D:02", 1000, 250, t0 + 100ms);

    EXPECT_EQ(waiter.Step(t0), 100ms);  // a asked; b is due
    EXPECT_EQ(waiter.Step(t0 + 100ms), 150ms);  // b asked; a is due again
    ASSERT_EQ(sockets.sent.size(), 2u);
    for (const auto& sent : sockets.sent) {
        EXPECT_EQ(sent.from, Ip(10, 77, 0, 1)) << "the nearest local address";
        EXPECT_THAT(sent.bytes, ElementsAre(0x55, 0x01, 0xAA));
    }
    EXPECT_EQ(sockets.sent[0].to, (platform::Ipv4Endpoint{Ip(10, 77, 100, 1), 5000}));
    EXPECT_EQ(sockets.sent[1].to, (platform::Ipv4Endpoint{Ip(10, 77, 100, 2), 5000}));
    waiter.Step(t0 + 250ms);
    EXPECT_EQ(sockets.sent.size(), 3u);
    EXPECT_EQ(sockets.sent[2].to.address, Ip(10, 77, 100, 1));

    // A device at another address claiming b's MAC is not b's converter.
    sockets.Deliver(Ip(10, 77, 0, 1), {Ip(10, 77, 100, 9), 5000}, ReplyOf(0x02));
    waiter.Step(t0 + 255ms);
    EXPECT_FALSE(waiter.Ended(b));

    // b's converter answers (a's does not): only b's wait ends, with where
    // it answered from and which socket heard it.
    sockets.Deliver(Ip(10, 77, 0, 1), {Ip(10, 77, 100, 2), 5000}, ReplyOf(0x02));
    waiter.Step(t0 + 260ms);
    EXPECT_TRUE(waiter.Ended(b));
    EXPECT_FALSE(waiter.Ended(a));
    const auto answer = waiter.Take(b);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->item.MacAddress, "00:1A:2B:3C:4D:02");
    EXPECT_EQ(answer->item.IpAddress, "10.77.100.2");
    EXPECT_EQ(answer->item.HeardOn, "10.77.0.1");

    // a is asked every 250 ms until its three seconds are up, then ends
    // without an answer.
    for (auto t = t0 + 500ms; t < t0 + 3000ms; t += 250ms) waiter.Step(t);
    EXPECT_FALSE(waiter.Ended(a));
    EXPECT_EQ(sockets.sent.size(), 2u + 11u);
    waiter.Step(t0 + 3000ms);
    EXPECT_TRUE(waiter.Ended(a));
    EXPECT_EQ(sockets.sent.size(), 13u) << "no request once the time is up";
    EXPECT_FALSE(waiter.Take(a).has_value());

    // Requests due within a few milliseconds of each other go out together,
    // each wait keeping its own period.
    sockets.sent.clear();
    const auto t1 = t0 + 10s;
    waiter.Add(Ip(10, 77, 100, 3), "00:1A:2B:3C:4D:03", 3000, 250, t1);
    waiter.Add(Ip(10, 77, 100, 4), "00:1A:2B:3C:4D:04", 3000, 250, t1 + 10ms);
    EXPECT_EQ(waiter.Step(t1), 250ms);
    EXPECT_EQ(sockets.sent.size(), 2u);
    EXPECT_EQ(waiter.Step(t1 + 250ms), 250ms);
    EXPECT_EQ(sockets.sent.size(), 4u);
    static_assert(ops::AnswerWaiter::kGatherMs < 250 / 10);
}

// A job's own wait for a restarted converter (no shared waiter): a reply
// counts only with the awaited MAC from the awaited address; without an
// address (DHCP), the MAC from two addresses is no answer but a conflict.
TEST(WaitForAnswer, OnlyTheAwaitedMacFromTheAwaitedAddressCounts) {
    const std::uint32_t asked = Ip(10, 77, 100, 2);
    const std::uint32_t elsewhere = Ip(10, 77, 100, 9);
    const struct {
        const char* name;
        std::uint32_t address;  // 0: broadcast
        std::vector<std::uint32_t> sources;
        bool answered;
        bool conflict;
    } cases[] = {
        {"an impostor alone", asked, {elsewhere}, false, false},
        {"an impostor first, then the converter", asked, {elsewhere, asked}, true, false},
        {"the converter alone, by broadcast", 0, {asked}, true, false},
        {"the MAC from two addresses, by broadcast", 0, {asked, elsewhere}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeClock clock;
        fakes::FakeSocketApi sockets{&clock};
        sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 0, 1)};
        cli::NoEvents events(sockets);
        fakes::RecordingMessageBox messages;
        const std::atomic<bool> never{false};
        cli::ConsoleProgress progress(std::cerr, never, false);
        const lang::Language mainTexts(lang::MainWindowTexts(), lang::kEnglish);
        const lang::Language configTexts(lang::ConfigWindowTexts(), lang::kEnglish);
        ops::SharedServices shared{sockets, clock, events, mainTexts, configTexts};
        ops::Context context{shared, events, messages, progress};
        bool delivered = false;
        sockets.onReceive = [&] {
            if (delivered || sockets.sent.empty()) return;
            delivered = true;
            for (const std::uint32_t source : c.sources)
                sockets.Deliver(Ip(10, 77, 0, 1), {source, 5000}, ReplyOf(0x02));
        };
        const ops::Resolved back = ops::WaitForAnswer(context, c.address, "00:1A:2B:3C:4D:02", 2000, 250);
        ASSERT_EQ(back.converter.has_value(), c.answered);
        if (c.answered) {
            EXPECT_EQ(back.converter->item.IpAddress, "10.77.100.2");
            EXPECT_TRUE(back.converter->alsoFrom.empty());
        }
        EXPECT_EQ(!back.conflict.empty(), c.conflict) << back.conflict;
    }
}

}  // namespace
}  // namespace corvane
