// The simulator's event loop: timers fire in time order, once, and can be
// cancelled; a handler may add timers; SIGTERM ends the loop.
#include "sim/net/event_loop.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using ::testing::ElementsAre;
using std::chrono::milliseconds;

TEST(EventLoop, TimersFireInOrderOnceAndCanBeCancelled) {
    EventLoop loop;
    std::vector<std::string> fired;
    loop.After(milliseconds(30), [&] { fired.push_back("30"); });
    const std::uint64_t cancelled = loop.After(milliseconds(20), [&] { fired.push_back("cancelled"); });
    loop.After(milliseconds(10), [&] {
        fired.push_back("10");
        loop.After(milliseconds(5), [&] { fired.push_back("10+5"); });
    });
    loop.Cancel(cancelled);
    loop.Cancel(12345);  // no such timer
    // The loop ends on a signal raised from the last timer; SIGTERM is
    // blocked in this thread and taken through the loop's signalfd.
    loop.After(milliseconds(60), [&] { ::raise(SIGTERM); });
    EXPECT_EQ(loop.Run(), SIGTERM);
    EXPECT_THAT(fired, ElementsAre("10", "10+5", "30"));
}

}  // namespace
}  // namespace corvane::sim
