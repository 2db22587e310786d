// The watchdog of a frozen user-interface thread.
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "platform/crash/freeze_watchdog.h"

namespace corvane::platform {
namespace {

// Check() turns true exactly at the limit, stays false for the rest of that freeze and can report
// again only after Beat(). The start lies 65536 ticks before 2^32, so the first 90000 ticks run
// past it.
TEST(FreezeWatchdogTest, ReportsOncePerFreeze) {
    fakes::FakeClock clock(0xFFFF0000u);  // across the wrap-around
    int freezes = 0;
    platform::FreezeWatchdog watchdog(clock, 90000, [&] { ++freezes; });
    clock.Advance(89999);
    EXPECT_FALSE(watchdog.Check());
    clock.Advance(1);
    EXPECT_TRUE(watchdog.Check());
    clock.Advance(90000);
    EXPECT_FALSE(watchdog.Check());
    EXPECT_EQ(freezes, 1);
    watchdog.Beat();
    clock.Advance(90000);
    EXPECT_TRUE(watchdog.Check());
    EXPECT_EQ(freezes, 2);
}

}  // namespace
}  // namespace corvane::platform
