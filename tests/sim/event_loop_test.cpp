// The simulator's event loop: timers fire in time order, once, and can be
// cancelled; a handler may add timers; SIGTERM ends the loop.
#include "sim/net/event_loop.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using ::testing::UnorderedElementsAre;
using std::chrono::milliseconds;

TEST(EventLoop, TimersFireInOrderOnceAndCanBeCancelled) {
    EventLoop loop;
    std::vector<std::string> fired;
    // The loop ends on a signal raised once both last timers have fired;
    // SIGTERM is blocked in this thread and taken through the loop's signalfd.
    // (Nothing here depends on how late a timer fires on a busy machine.)
    const auto endWhenBothFired = [&] {
        if (std::count(fired.begin(), fired.end(), "30") + std::count(fired.begin(), fired.end(), "10+5") == 2) {
            ::raise(SIGTERM);
        }
    };
    loop.After(milliseconds(30), [&] {
        fired.push_back("30");
        endWhenBothFired();
    });
    const std::uint64_t cancelled = loop.After(milliseconds(20), [&] { fired.push_back("cancelled"); });
    loop.After(milliseconds(10), [&] {
        fired.push_back("10");
        loop.After(milliseconds(5), [&] {
            fired.push_back("10+5");
            endWhenBothFired();
        });
    });
    loop.Cancel(cancelled);
    loop.Cancel(12345);  // no such timer
    EXPECT_EQ(loop.Run(), SIGTERM);
    // Timers set together fire in the order of their times; one set from a
    // timer fires after it.
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired.front(), "10");
    EXPECT_THAT(fired, UnorderedElementsAre("10", "10+5", "30"));
}

}  // namespace
}  // namespace corvane::sim
