// The daily trace file: folder, file name per day of the month, line format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    void TearDown() override { fs::remove_all(root_); }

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
    fs::create_directories(root_ / "Brenmoor" / "ErrorLog");  // where the lock lives
    {
        const corvane::testing::HeldNamedMutex held(MutexName(), log.Folder());
        ASSERT_TRUE(held.Held());
        log.WriteOrdered("Opening 127.0.0.1");  // gives up after the wait
        log.Write("error line");                 // does not wait for the mutex
    }
    log.WriteOrdered("Closing 127.0.0.1");
    EXPECT_EQ(Contents(root_ / "Brenmoor" / "ErrorLog" / "dlltrace_07.log"),
              "09:05:03:007: error line\n09:05:03:007: Closing 127.0.0.1\n");
    EXPECT_TRUE(pauses_.empty());
}

// A file that the next line would take past the bound starts afresh and
// says so; the line itself is kept.
TEST_F(TraceLogTest, AFileNeverGrowsPastItsBound) {
    TraceLog log = MakeLog(root_.string());
    const fs::path folder = root_ / "Brenmoor" / "ErrorLog";
    fs::create_directories(folder);
    const fs::path file = folder / "dlltrace_07.log";
    const std::string full(kMaxTraceFileBytes - 10, 'x');
    std::ofstream(file, std::ios::binary) << full;

    log.Write("Dropped 3 invalid frame(s) from 10.0.0.9");
    EXPECT_LE(fs::file_size(file), kMaxTraceFileBytes);
    EXPECT_EQ(Contents(file), "09:05:03:007: Trace file restarted: it had reached " + std::to_string(full.size()) +
                                  " bytes\n09:05:03:007: Dropped 3 invalid frame(s) from 10.0.0.9\n");
    log.Write("next");  // room again: appended
    EXPECT_EQ(Contents(file).substr(Contents(file).size() - 19), "09:05:03:007: next\n");
}

#ifndef _WIN32
// Another user cannot hold the open and close lines up (or lose them) with
// a lock file planted in the shared temporary folder, where the lock used to
// be: the lock lives in the user's own trace folder.
TEST_F(TraceLogTest, ALockFilePlantedByAnotherUserDoesNotHoldTheLinesUp) {
    const fs::path planted = fs::temp_directory_path() / (MutexName() + "-" + std::to_string(::getuid()) + ".lock");
    fs::remove(planted);
    const int fd = ::open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const bool otherOwner = ::fchown(fd, 4242, 4242) == 0;
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // held for the whole test, as the attacker did
    TraceLog log = MakeLog(root_.string());
    log.WriteOrdered("Opening 127.0.0.1");
    log.WriteOrdered("Closing 127.0.0.1");
    ::close(fd);
    fs::remove(planted);
    if (!otherOwner) GTEST_SKIP() << "needs root to stand in for another user";
    EXPECT_EQ(Contents(root_ / "Brenmoor" / "ErrorLog" / "dlltrace_07.log"),
              "09:05:03:007: Opening 127.0.0.1\n09:05:03:007: Closing 127.0.0.1\n");
    EXPECT_TRUE(pauses_.empty());
}

// The trace's own folders are created for the user alone.
TEST_F(TraceLogTest, CreatedFoldersAreTheUsersAlone) {
    TraceLog log = MakeLog(root_.string());
    log.Write("x");
    for (const fs::path& folder : {root_ / "Brenmoor", root_ / "Brenmoor" / "ErrorLog"}) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    }
}

// The trace files say which converters were reached: they are the user's
// alone whatever the umask, a file an older version left open to others is
// closed to them, and a link planted at a file's name is never written
// through.
TEST_F(TraceLogTest, TraceFilesAreTheUsersAloneAndNeverWrittenThroughALink) {
    const fs::path folder = root_ / "Brenmoor" / "ErrorLog";
    fs::create_directories(folder);
    const fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "keep\n";
    fs::create_symlink(victim, folder / TraceLog::FileName(8));
    std::ofstream(folder / TraceLog::FileName(9)) << "old line\n";
    fs::permissions(folder / TraceLog::FileName(9), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read | fs::perms::others_read);
    const mode_t umask = ::umask(0);
    TraceLog log = MakeLog(root_.string());
    for (const int day : {7, 8, 9}) {
        now_.day = day;
        log.Write("Opening 10.0.0.1");
    }
    ::umask(umask);
    for (const int day : {7, 9}) {
        EXPECT_EQ(fs::status(folder / TraceLog::FileName(day)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write) << day;
    }
    EXPECT_EQ(Contents(victim), "keep\n");
    EXPECT_EQ(Contents(folder / TraceLog::FileName(9)), "old line\n09:05:03:007: Opening 10.0.0.1\n");
}
#endif

}  // namespace
}  // namespace corvane::transport
