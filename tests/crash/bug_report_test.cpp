// The bug-report file: whole reports appended under a size cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crash/bug_report.h"

namespace corvane::crash {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

}  // namespace
}  // namespace corvane::crash
