// The cross-process mutex that orders the trace file's open and close lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/system/named_mutex.h"
#include "support/held_named_mutex.h"
#include "support/process_env.h"

namespace corvane::platform {
namespace {

TEST(NamedMutex, HeldMutexIsNotGivenTwiceUntilReleased) {
    const std::string name = "corvane-test-mutex-" + std::to_string(corvane::testing::ProcessId());
    {
        auto held = std::make_unique<corvane::testing::HeldNamedMutex>(name);
        ASSERT_TRUE(held->Held());
        EXPECT_FALSE(AcquireNamedMutex(name, 0));
        EXPECT_FALSE(AcquireNamedMutex(name, 30));  // waits, then gives up

        // The waiter gets it once the holder lets go.
        std::unique_ptr<NamedMutexLock> second;
        std::thread waiter([&] { second = AcquireNamedMutex(name, 10000); });
        held.reset();
        waiter.join();
        EXPECT_TRUE(second);
    }
    const std::string lockFile = corvane::testing::NamedMutexLockFileName(name);
    if (!lockFile.empty()) std::filesystem::remove(std::filesystem::temp_directory_path() / lockFile);
}

}  // namespace
}  // namespace corvane::platform
