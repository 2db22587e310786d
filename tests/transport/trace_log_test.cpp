// The daily trace file: folder, file name per day of the month, line format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/named_mutex.h"
#include "support/held_named_mutex.h"
#include "support/process_env.h"
#include "transport/trace_log.h"

namespace corvane::transport {
namespace {

namespace fs = std::filesystem;

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("corvane-trace-" + std::to_string(corvane::testing::ProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::remove_all(root_);
        const std::string lockFile = corvane::testing::NamedMutexLockFileName(MutexName());
        if (!lockFile.empty()) fs::remove(fs::temp_directory_path() / lockFile);
    }

    std::string MutexName() const { return "corvane-trace-test-" + std::to_string(corvane::testing::ProcessId()); }

    TraceLog MakeLog(const std::string& base) {
        return TraceLog([base] { return base; }, [this] { return now_; }, [this](int ms) { pauses_.push_back(ms); },
                        MutexName(), 50);
    }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    platform::LocalTime now_{2026, 3, 7, 9, 5, 3, 7};
    std::vector<int> pauses_;
};

TEST_F(TraceLogTest, FileNameCarriesTheDayOfTheMonth) {
    EXPECT_EQ(TraceLog::FileName(7), "dlltrace_07.log");
    EXPECT_EQ(TraceLog::FileName(31), "dlltrace_31.log");
    EXPECT_EQ(TraceLog::FormatLine(now_, "Opening 10.0.0.1"), "09:05:03:007: Opening 10.0.0.1\n");
    EXPECT_EQ(TraceLog::FormatLine(platform::LocalTime{2026, 1, 1, 23, 59, 59, 999}, "x"), "23:59:59:999: x\n");
}

TEST_F(TraceLogTest, CreatesTheFolderAndAppendsMonthAfterMonth) {
    TraceLog log = MakeLog(root_.string());
    log.WriteOrdered("Opening 127.0.0.1");
    now_ = platform::LocalTime{2026, 4, 7, 10, 0, 0, 0};  // the 7th of the next month
    log.Write("WinSock error 10061: Connection refused.");
    now_ = platform::LocalTime{2026, 4, 8, 10, 0, 0, 0};
    log.Write("next day");

    const fs::path folder = root_ / "Brenmoor" / "ErrorLog";
    EXPECT_EQ(Contents(folder / "dlltrace_07.log"),
              "09:05:03:007: Opening 127.0.0.1\n10:00:00:000: WinSock error 10061: Connection refused.\n");
    EXPECT_EQ(Contents(folder / "dlltrace_08.log"), "10:00:00:000: next day\n");
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(TraceLogTest, UnwritableFolderDropsTheLine) {
    // A file where the folder should be: nothing can be created below it.
    std::ofstream(root_ / "blocked") << "x";
    TraceLog log = MakeLog((root_ / "blocked").string());
    log.WriteOrdered("Opening 127.0.0.1");  // an open line pauses after the failure
    log.Write("error line");                 // an error line does not
    EXPECT_EQ(pauses_, std::vector<int>{100});
    TraceLog nowhere = MakeLog("");
    nowhere.Write("lost");
    EXPECT_EQ(pauses_.size(), 1u);
}

TEST_F(TraceLogTest, OrderedLineIsDroppedWhileAnotherHolderHasTheMutex) {
    TraceLog log = MakeLog(root_.string());
    {
        const corvane::testing::HeldNamedMutex held(MutexName());
        ASSERT_TRUE(held.Held());
        log.WriteOrdered("Opening 127.0.0.1");  // gives up after the wait
        log.Write("error line");                 // does not wait for the mutex
    }
    log.WriteOrdered("Closing 127.0.0.1");
    EXPECT_EQ(Contents(root_ / "Brenmoor" / "ErrorLog" / "dlltrace_07.log"),
              "09:05:03:007: error line\n09:05:03:007: Closing 127.0.0.1\n");
    EXPECT_TRUE(pauses_.empty());
}

}  // namespace
}  // namespace corvane::transport
