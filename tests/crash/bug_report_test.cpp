// The bug-report file: whole reports appended under a size cap.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crash/bug_report.h"
#include "support/file_text.h"

namespace corvane::crash {
namespace {

using corvane::testing::ReadFile;

TEST(BugReportFileTest, TheFileStaysUnderItsCapAndKeepsTheNewestReports) {
    const auto path = std::filesystem::temp_directory_path() / "corvane-bugreport-cap.txt";
    std::filesystem::remove(path);
    constexpr std::size_t kCap = 1000;
    for (int i = 0; i < 30; ++i) {
        CrashException e;
        e.SetHeaderField("date/time", "report " + std::to_string(i));
        e.SetHeaderField("exception message", std::string(60, 'x'));
        ASSERT_TRUE(AppendBugReport(path.string(), FormatBugReport(e), kCap));
        EXPECT_LE(std::filesystem::file_size(path), kCap);
    }
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("report 29\n"), std::string::npos);
    EXPECT_EQ(text.find("report 0\n"), std::string::npos);
    EXPECT_EQ(text.rfind("date/time", 0), 0u);  // whole reports only

    CrashException huge;
    huge.SetHeaderField("date/time", "huge");
    huge.stackTrace = std::string(5000, 'y');
    ASSERT_TRUE(AppendBugReport(path.string(), FormatBugReport(huge), kCap));
    EXPECT_EQ(std::filesystem::file_size(path), kCap);
    std::filesystem::remove(path);
}

#ifndef _WIN32
// Each write is a new private file renamed into place: owner-only whatever
// the umask, never written through a link planted at the file's name or at a
// temporary name beside it, and never a bare name in the current folder.
TEST(BugReportFileTest, TheFileIsWrittenAsANewPrivateFileRenamedIntoPlace) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "corvane-test-report-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "the victim's own file";
    const fs::path file = folder / "bugreport.txt";
    fs::create_symlink(victim, folder / "bugreport.txt.tmp");  // where the copy was once written
    fs::create_symlink(victim, file);

    CrashException e;
    e.SetHeaderField("date/time", "now");
    const mode_t umask = ::umask(0);
    const bool written = AppendBugReport(file.string(), FormatBugReport(e), 100000);
    ::umask(umask);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadFile(victim), "the victim's own file");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(ReadFile(file), "date/time             : now\n\n");
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const fs::path before = fs::current_path();
    fs::current_path(folder);
    EXPECT_FALSE(AppendBugReport("report.txt", FormatBugReport(e), 100000));
    fs::current_path(before);
    EXPECT_FALSE(fs::exists(folder / "report.txt"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 3u) << "the victim, the planted link and the report: no temporary file stays";
    fs::remove_all(folder);
}
#endif

}  // namespace
}  // namespace corvane::crash
