// The run's private folder and the clean-up of the folders that runs ended
// without their shut-down left behind, with the attacks another local user
// could try against it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/private_files.h"
#include "support/other_user.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::AsOtherUser;
using corvane::testing::InRunThatDies;
using corvane::testing::kOtherUser;

constexpr char kPrefix[] = "corvane-";
const std::uint8_t kBytes[] = {'l', 'i', 'b'};
// Large enough to span pages, in the program's read-only and writable data.
constexpr std::array<std::uint8_t, 20000> kReadOnly = [] {
    std::array<std::uint8_t, 20000> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}();
std::array<std::uint8_t, 20000> g_writable = kReadOnly;

// A shared temporary folder like /tmp.
struct SharedTemp : corvane::testing::SharedFolder {
    SharedTemp() : path(SharedFolder::path.string()) {}
    std::string path;
};

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A run that wrote its folder and was then killed: the folder's path.
std::string LeftByAKilledRun(const std::string& temp) {
    return InRunThatDies([&] {
        auto folder = PrivateFolder::Create(temp, kPrefix);
        if (!folder || !folder->WriteNewFile("ethernetapi_1.so", kBytes)) return std::string("not made");
        folder.release();  // never deleted: the process just ends
        return std::string();
    });
}

TEST(PrivateFolder, IsTheOwnersAloneItsFilesTooAndGoesWithTheRun) {
    SharedTemp temp;
    std::string path;
    {
        std::string error;
        auto folder = PrivateFolder::Create(temp.path, kPrefix, &error);
        ASSERT_TRUE(folder) << error;
        path = folder->Path();
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(temp.path));
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ::umask(0);  // whatever the umask
        const bool written = folder->WriteNewFile("a.so", kBytes, &error);
        ::umask(022);
        ASSERT_TRUE(written) << error;
        ASSERT_EQ(::stat((path + "a.so").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_FALSE(folder->WriteNewFile("a.so", kBytes, &error)) << "created exclusively";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(temp.path));
}

// A file holds the bytes as they are in memory, wherever they lie: constant
// data of the program (which the system may copy from the program's file),
// data the program changed since it started, the heap.
TEST(PrivateFolder, AFileHoldsTheBytesAsTheyAreInMemory) {
    SharedTemp temp;
    auto folder = PrivateFolder::Create(temp.path, kPrefix);
    ASSERT_TRUE(folder);
    g_writable[0] = 0xAA;
    g_writable[g_writable.size() - 1] = 0xBB;
    const std::vector<std::uint8_t> heap(kReadOnly.rbegin(), kReadOnly.rend());
    const struct {
        const char* name;
        std::span<const std::uint8_t> bytes;
    } cases[] = {{"read-only", kReadOnly}, {"changed", g_writable}, {"heap", heap}, {"empty", {}}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(folder->WriteNewFile(c.name, c.bytes, &error)) << error;
        std::ifstream in(folder->Path() + c.name, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written == std::string(c.bytes.begin(), c.bytes.end())) << c.name;
    }
}

TEST(LeftoverFolders, OnlyTheFoldersOfRunsThatAreGoneAreRemoved) {
    SharedTemp temp;
    // This run's own folder, in use.
    auto live = PrivateFolder::Create(temp.path, kPrefix);
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->WriteNewFile("ethernetapi_2.so", kBytes));
    // Two runs that were killed.
    for (int run = 0; run < 2; ++run) ASSERT_EQ(LeftByAKilledRun(temp.path), "");
    // Another user's run that was killed: not ours to remove.
    ASSERT_EQ(AsOtherUser([&] {
                  auto folder = PrivateFolder::Create(temp.path, kPrefix);
                  if (!folder || !folder->WriteNewFile("theirs.so", kBytes)) return std::string("not made");
                  folder.release();
                  return std::string();
              }),
              "");
    // A folder of ours that others can enter: not made by a run.
    fs::create_directory(fs::path(temp.path) / "corvane-open01");
    fs::permissions(fs::path(temp.path) / "corvane-open01", fs::perms::owner_all | fs::perms::group_read |
                                                                 fs::perms::group_exec | fs::perms::others_read |
                                                                 fs::perms::others_exec);
    // A name that only starts like the runs' folders.
    fs::create_directory(fs::path(temp.path) / "corvane-demo.keep");
    fs::permissions(fs::path(temp.path) / "corvane-demo.keep", fs::perms::owner_all);

    EXPECT_EQ(RemoveLeftoverFolders(temp.path, kPrefix), 2);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path)) {
        struct stat info{};
        ::lstat(entry.path().c_str(), &info);
        left.push_back(info.st_uid == kOtherUser ? "theirs" : entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    const std::string liveName = fs::path(live->Path()).parent_path().filename().string();
    std::vector<std::string> expected = {"corvane-demo.keep", "corvane-open01", liveName, "theirs"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::exists(live->Path() + "ethernetapi_2.so"));
}

// Links are removed, never followed: neither a link planted in place of a
// run's folder nor one inside a left folder reaches what it names.
TEST(LeftoverFolders, LinksAreNeverFollowed) {
    SharedTemp temp;
    const fs::path victim = fs::path(temp.path) / "victim";
    fs::create_directory(victim);
    fs::permissions(victim, fs::perms::owner_all);
    std::ofstream(victim / "precious") << "keep";
    // A link named like a run's folder, to a private folder of ours.
    fs::create_directory_symlink(victim, fs::path(temp.path) / "corvane-LINK01");
    // A killed run's folder, with a link to a file of ours inside.
    ASSERT_EQ(InRunThatDies([&] {
                  auto folder = PrivateFolder::Create(temp.path, kPrefix);
                  if (!folder) return std::string("not made");
                  fs::create_symlink(victim / "precious", folder->Path() + "ethernetapi_3.so");
                  folder.release();
                  return std::string();
              }),
              "");

    EXPECT_EQ(RemoveLeftoverFolders(temp.path, kPrefix), 1);
    EXPECT_TRUE(fs::is_symlink(fs::path(temp.path) / "corvane-LINK01"));
    EXPECT_EQ(Read(victim / "precious"), "keep");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path)) ++entries;
    EXPECT_EQ(entries, 2u);  // the victim and the link named like a run's folder
}

// Appends go to the end of a file that is the owner's alone, whatever the
// umask or the rights an older file had; a link in its place is not followed.
TEST(AppendToPrivateFile, AddsToTheEndOfAnOwnerOnlyFileNeverThroughALink) {
    SharedTemp temp;
    const fs::path log = fs::path(temp.path) / "changes.jsonl";
    const mode_t umask = ::umask(0);
    ASSERT_TRUE(AppendToPrivateFile(log.string(), "one\n"));
    ::umask(umask);
    ASSERT_TRUE(AppendToPrivateFile(log.string(), "two\n"));
    EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one\ntwo\n");

    fs::permissions(log, fs::perms::all);
    EXPECT_TRUE(AppendToPrivateFile(log.string(), "three\n"));
    EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path victim = fs::path(temp.path) / "victim";
    std::ofstream(victim) << "keep\n";
    fs::create_symlink(victim, fs::path(temp.path) / "link.jsonl");
    std::string why;
    EXPECT_FALSE(AppendToPrivateFile((fs::path(temp.path) / "link.jsonl").string(), "planted\n", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_EQ(fs::file_size(victim), 5u);
}

}  // namespace
}  // namespace corvane::platform
