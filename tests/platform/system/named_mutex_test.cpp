// The cross-process mutex that orders the trace file's open and close lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/system/named_mutex.h"
#include "support/held_named_mutex.h"
#include "support/process_env.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own for the lock files.
class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("corvane-mutex-" + std::to_string(corvane::testing::ProcessId()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Folder() const { return folder_.string(); }

    fs::path folder_;
    const std::string name_ = "corvane-test-mutex";
};

TEST_F(NamedMutex, HeldMutexIsNotGivenTwiceUntilReleased) {
    const std::string name = name_ + "-" + std::to_string(corvane::testing::ProcessId());
    auto held = std::make_unique<corvane::testing::HeldNamedMutex>(name, Folder());
    ASSERT_TRUE(held->Held());
    EXPECT_FALSE(AcquireNamedMutex(name, Folder(), 0));
    EXPECT_FALSE(AcquireNamedMutex(name, Folder(), 30));  // waits, then gives up

    // The waiter gets it once the holder lets go.
    std::unique_ptr<NamedMutexLock> second;
    std::thread waiter([&] { second = AcquireNamedMutex(name, Folder(), 10000); });
    held.reset();
    waiter.join();
    EXPECT_TRUE(second);
}

#ifndef _WIN32
// A lock file that another user planted (or a link in its place) is no lock
// of the user's: refused at once, whatever the wait, and left as it is.
TEST_F(NamedMutex, ALockFileTheUserDoesNotOwnIsRefusedAtOnce) {
    const fs::path lock = folder_ / corvane::testing::NamedMutexLockFileName(name_);
    {
        std::ofstream(lock) << "planted";
    }
    if (::chown(lock.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "needs root to stand in for another user";
    EXPECT_FALSE(AcquireNamedMutex(name_, Folder(), 600000));
    struct stat status {};
    ASSERT_EQ(::stat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4242u);

    fs::remove(lock);
    std::ofstream(folder_ / "own") << "";
    fs::create_symlink(folder_ / "own", lock);
    EXPECT_FALSE(AcquireNamedMutex(name_, Folder(), 600000));

    fs::remove(lock);
    EXPECT_TRUE(AcquireNamedMutex(name_, Folder(), 0));  // the user's own lock file works
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
}
#endif

}  // namespace
}  // namespace corvane::platform
