// The registry layer against Windows' own registry, under test keys of
// HKEY_CURRENT_USER\Software\Brenmoor that each test removes again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/special_folders.h"
#include "support/process_env.h"

namespace corvane::platform {
namespace {

// Each test works below a key of its own, named after the process id and the test, so that runs at
// the same time don't touch each other's values. The tree is removed both before and after the
// test.
class WindowsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = "Software\\Brenmoor\\CorvaneTest-" + std::to_string(corvane::testing::ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RemoveTestKey();
    }
    void TearDown() override {
        RemoveTestKey();
        EXPECT_FALSE(registry_->KeyExists(RegRoot::CurrentUser, key_)) << "the test key must be gone";
    }

    // Deletes the test's whole tree through the Windows API and not through the class under test.
    // A missing key counts as success, because SetUp calls this before anything has been created.
    // The cast from char16_t to wchar_t works because both are 16 bits wide on Windows.
    void RemoveTestKey() {
        const std::u16string wide = Utf8ToUtf16(key_);
        const LONG result = RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide.c_str()));
        ASSERT_TRUE(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) << result;
        // The Brenmoor key itself is left alone: the application's own settings live there.
    }

    // The value's type as the Windows registry itself reports it.
    DWORD NativeType(const std::string& key, const std::string& name) {
        const std::u16string wideKey = Utf8ToUtf16(key);
        const std::u16string wideName = Utf8ToUtf16(name);
        DWORD type = 0;
        // Null buffers ask for the type alone. RRF_RT_ANY accepts every type, and RRF_NOEXPAND
        // keeps an expandable string from being expanded and so reported as a plain one.
        const LONG result = RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wideKey.c_str()),
                                         reinterpret_cast<const wchar_t*>(wideName.c_str()),
                                         RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr);
        // The failure value equals none of the REG_ constants the test compares with, so a missing
        // value shows up as a wrong type.
        return result == ERROR_SUCCESS ? type : 0xFFFFFFFFu;
    }

    std::unique_ptr<Registry> registry_ = CreateSystemRegistry();
    std::string key_;
};

TEST_F(WindowsRegistryTest, EveryTypeIsWrittenAsItsRegistryTypeAndReadBack) {
    // Two levels below a key that doesn't exist yet, so CreateKey has to make the parents as well.
    const std::string key = key_ + "\\Settings\\Nested";
    ASSERT_FALSE(registry_->KeyExists(RegRoot::CurrentUser, key));
    ASSERT_TRUE(registry_->CreateKey(RegRoot::CurrentUser, key));
    EXPECT_TRUE(registry_->KeyExists(RegRoot::CurrentUser, key_ + "\\SETTINGS"));  // case ignored

    // nativeType is the constant from the Windows headers. It is compared with what Windows itself
    // reports, so a wrong type number can't hide behind a read that repeats the same mistake.
    struct Case {
        const char* name;
        RegValue value;
        DWORD nativeType;
    };
    // The order matters: the check through a second instance at the end takes Blob as cases[3].
    const std::vector<Case> cases{
        {"Language", RegValue::Dword(2), REG_DWORD},
        {"Name", RegValue::String("Conversor n\xC2\xBA 7 \xE2\x82\xAC"), REG_SZ},
        {"Empty", RegValue::String(""), REG_SZ},
        {"Blob", RegValue::Binary({0x00, 0xFF, 0x10, 0x80}), REG_BINARY},
        {"Lines", RegValue::MultiString({"first", "second \xC3\xA9"}), REG_MULTI_SZ},
    };
    // All values are written before the first one is read, so a write that disturbed its
    // neighbours would be noticed.
    for (const Case& c : cases) registry_->WriteValue(RegRoot::CurrentUser, key, c.name, c.value);
    for (const Case& c : cases) {
        EXPECT_EQ(NativeType(key, c.name), c.nativeType) << c.name;
        const auto read = registry_->ReadValue(RegRoot::CurrentUser, key, c.name);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.value) << c.name;
    }
    EXPECT_EQ(registry_->ReadValue(RegRoot::CurrentUser, key, "LANGUAGE")->AsDword(), 2u);
    EXPECT_EQ(registry_->ReadValue(RegRoot::CurrentUser, key, "Name")->AsString(),
              "Conversor n\xC2\xBA 7 \xE2\x82\xAC");

    // A second instance sees the same registry.
    EXPECT_EQ(CreateSystemRegistry()->ReadValue(RegRoot::CurrentUser, key, "Blob"), cases[3].value);
}

TEST_F(WindowsRegistryTest, MissingKeysAndValuesAreNothingAndAreNotCreated) {
    const std::string key = key_ + "\\Absent";
    EXPECT_FALSE(registry_->ReadValue(RegRoot::CurrentUser, key, "Language"));
    EXPECT_FALSE(registry_->KeyExists(RegRoot::CurrentUser, key));
    // A refused write must leave no trace, and the check after it makes sure that the key wasn't
    // created on the way to the error.
    EXPECT_THROW(registry_->WriteValue(RegRoot::CurrentUser, key, "Language", RegValue::Dword(1)), RegistryError);
    EXPECT_FALSE(registry_->KeyExists(RegRoot::CurrentUser, key));

    // With the key present but the value missing, the answer is the same empty result as for a
    // missing key.
    ASSERT_TRUE(registry_->CreateKey(RegRoot::CurrentUser, key));
    EXPECT_FALSE(registry_->ReadValue(RegRoot::CurrentUser, key, "Language"));
}

TEST(WindowsFolders, ShellFoldersAndTheTemporaryFolder) {
    auto folders = CreateSystemFolders();
    for (const SpecialFolderId id : {SpecialFolderId::UserAppData, SpecialFolderId::CommonAppData}) {
        const std::string folder = folders->SpecialFolder(id);
        ASSERT_FALSE(folder.empty());
        // Shell folders come without a trailing backslash, while the temporary path below comes
        // with one. Code that joins names to them has to add the separator in the first case only.
        EXPECT_NE(folder.back(), '\\') << folder;
        EXPECT_TRUE(folders->DirectoryExists(folder)) << folder;
    }
    const std::string temp = folders->TempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\') << temp;
    EXPECT_TRUE(folders->DirectoryExists(temp)) << temp;

    // Neither of the two inner folders exists yet, nor does the one named after the process, so
    // the call has to create several levels at once.
    const std::string nested = temp + "corvane-folders-" + std::to_string(corvane::testing::ProcessId()) + "\\a\\b";
    EXPECT_TRUE(folders->CreateDirectories(nested));
    EXPECT_TRUE(folders->DirectoryExists(nested));
    std::error_code ignored;
    // Going up twice from b leads to the folder named after the process, so the whole test tree
    // goes. The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(std::filesystem::path(nested).parent_path().parent_path(), ignored);
}

}  // namespace
}  // namespace corvane::platform
