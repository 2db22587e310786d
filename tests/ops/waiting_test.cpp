// How the command line waits: on its sockets alone (it has no window
// messages), in slices only where a cancel can end the wait, and never in
// slices inside a job, which nothing cancels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_ports.h"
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

}  // namespace
}  // namespace corvane
