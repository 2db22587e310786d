// The run's private folder on Windows, and the clean-up of the folders that
// runs ended without their shut-down left behind.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/private_files.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

const std::uint8_t kBytes[] = {'l', 'i', 'b'};

struct TempFolder {
    TempFolder() {
        path = (fs::temp_directory_path() / ("corvane-test-private-" + std::to_string(::GetCurrentProcessId()))).string();
        fs::remove_all(path);
        fs::create_directory(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string path;
};

TEST(LeftoverFolders, AFolderOfAnEndedRunGoesAndOneInUseStays) {
    TempFolder temp;
    std::string livePath;
    {
        auto live = PrivateFolder::Create(temp.path, "corvane-");
        ASSERT_TRUE(live);
        livePath = live->Path();
        ASSERT_TRUE(live->WriteNewFile("ethernetapi_1.dll", kBytes));
        EXPECT_FALSE(live->WriteNewFile("ethernetapi_1.dll", kBytes)) << "created exclusively";

        // What a run that was killed leaves: its folder, with files, held by nobody.
        const fs::path left = fs::path(temp.path) / "corvane-123456";
        ASSERT_TRUE(::CreateDirectoryW(left.wstring().c_str(), nullptr));
        std::ofstream(left / "ethernetapi_7.dll") << "lib";
        std::ofstream(left / "ethernetv2api_7.dll") << "lib";
        // A folder that merely starts like it.
        fs::create_directory(fs::path(temp.path) / "corvane-demo.keep");

        EXPECT_EQ(RemoveLeftoverFolders(temp.path, "corvane-"), 1);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(fs::exists(livePath + "ethernetapi_1.dll"));
        EXPECT_TRUE(fs::exists(fs::path(temp.path) / "corvane-demo.keep"));
        // Nobody deletes or renames the folder in use.
        std::wstring wide = fs::path(livePath).parent_path().wstring();
        EXPECT_FALSE(::MoveFileW(wide.c_str(), (wide + L"-moved").c_str()));
    }
    EXPECT_FALSE(fs::exists(livePath));
}

}  // namespace
}  // namespace corvane::platform
