// The files the command line reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "ops/files.h"

namespace corvane::ops {
namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("corvane-files-test-" + std::to_string(std::random_device{}()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const char* name) const { return (folder_ / name).string(); }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

// What is read is bounded and has no NUL byte; JSON nests as files do.
TEST_F(Files, ReadingRefusesNulBytesAndDeepNestingWithAMessage) {
    std::string error;
    Write(Path("with-zero-byte.csv"), std::string("mac,new_name\r\n00:1A:2B:01:00:10,Pum\0p\r\n", 39));
    EXPECT_FALSE(ReadText(Path("with-zero-byte.csv"), error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    Write(Path("fine.csv"), "mac\r\n");
    EXPECT_EQ(ReadText(Path("fine.csv"), error), "mac\r\n");
    EXPECT_FALSE(ReadText(Path("missing.csv"), error));

    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(ParseJsonText(deep, error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    // Brackets inside texts do not count.
    EXPECT_TRUE(ParseJsonText(R"({"name": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"["})", error)) << error;
    EXPECT_FALSE(ParseJsonText("{\"a\": 1", error));
}

// A file is replaced whole or not at all, never through a link that another
// user planted, and a place that cannot take it is found out beforehand.
TEST_F(Files, WritingReplacesWholeNeverFollowsALinkAndChecksItsPlaceFirst) {
    const std::string site = Path("site.json");
    std::ostringstream err;
    Write(site, "old");
    ASSERT_TRUE(WriteText(site, "new", err)) << err.str();
    EXPECT_EQ(Read(site), "new");

#ifndef _WIN32
    // The old fixed temporary name as a link to another file: not followed.
    const std::string victim = Path("victim.txt");
    Write(victim, "keep me");
    std::filesystem::create_symlink(victim, site + ".part");
    ASSERT_TRUE(WriteText(site, "newer", err)) << err.str();
    EXPECT_EQ(Read(victim), "keep me");
    EXPECT_EQ(Read(site), "newer");
    const std::size_t expected = 3;  // site.json, the link and the victim
#else
    const std::size_t expected = 1;
#endif

    // A folder that is not there: the message, and the place checked first.
    const std::string nowhere = Path("missing/r.json");
    EXPECT_FALSE(WriteText(nowhere, "x", err));
    EXPECT_TRUE(CannotWrite(nowhere));
    EXPECT_FALSE(CannotWrite(site));
    // Nothing is left beside the file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace corvane::ops
