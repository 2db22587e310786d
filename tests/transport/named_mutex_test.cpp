// The cross-process mutex that orders the trace file's open and close lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/named_mutex.h"

namespace corvane::platform {
namespace {

TEST(NamedMutex, HeldMutexIsNotGivenTwiceUntilReleased) {
    const std::string name = "corvane-test-mutex-" + std::to_string(::getpid());
    auto first = AcquireNamedMutex(name, 0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(AcquireNamedMutex(name, 0));
    EXPECT_FALSE(AcquireNamedMutex(name, 30));  // waits, then gives up

    // Another thread gets it once the holder lets go.
    std::unique_ptr<NamedMutexLock> second;
    std::thread waiter([&] { second = AcquireNamedMutex(name, 10000); });
    first.reset();
    waiter.join();
    EXPECT_TRUE(second);
    second.reset();
    std::filesystem::remove(std::filesystem::temp_directory_path() /
                            (name + "-" + std::to_string(::getuid()) + ".lock"));
}

}  // namespace
}  // namespace corvane::platform
