// Password files: what their lines mean, and whose they must be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ops/passwords.h"

namespace corvane::ops {
namespace {

// Each test gets a folder of its own under the system's temporary one, made before it and removed
// with its contents after it. Tests write their password files there through Private() and hand
// the path to the loader.
class PasswordFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test runs going on at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("corvane-passwords-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A file of the user's own that nobody else may read.
    std::string Private(const std::string& name, const std::string& text, unsigned mode = 0600) {
        const std::string path = (folder_ / name).string();
        // Binary mode keeps line ends as the case wrote them, "\r\n" included. The stream is a
        // temporary, so the file is written and closed before its mode is set and before anyone
        // reads it. A file of the same name from an earlier case is replaced.
        std::ofstream(path, std::ios::binary) << text;
#ifndef _WIN32
        ::chmod(path.c_str(), mode);
#else
        (void)mode;
#endif
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(PasswordFiles, LinesForEveryConverterAndForOneAndCommentsBeforeThem) {
    const char* pump = "00:1A:2B:02:00:11";
    // In "00:1A:2B:02:00:11 pump pw" only the first space separates, so the password is "pump pw".
    // Error messages count lines from 1, and a second password for all is refused, not taken in
    // place of the first.
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> all;
        std::optional<std::string> pumps;  // the pump station's own
        const char* error;                 // refused when not empty
    } cases[] = {
        {"one password", "admin\n", "admin", std::nullopt, ""},
        {"comments and blank lines before it", "\n# the site's password\n\nadmin\r\n", "admin", std::nullopt, ""},
        {"converters' own lines", "# site\n00:1A:2B:02:00:11 pump pw\n00-1a-2b-01-00-10\tboiler\n", std::nullopt,
         "pump pw", ""},
        {"a line for all beside converters' own", "admin\n00:1A:2B:02:00:11 pump\n", "admin", "pump", ""},
        {"a malformed MAC", "00:1A:2B:02:00:11 pump\n00:1A:2B:02:00 boiler\n", std::nullopt, std::nullopt,
         "line 2: \"00:1A:2B:02:00\" is not a MAC address"},
        {"two lines for all", "admin\nroot\n", std::nullopt, std::nullopt, "line 2: a second password"},
        {"nothing but comments", "# none\n\n", std::nullopt, std::nullopt, "holds no password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto file = LoadPasswordFile(Private("passwords.txt", c.text), error);
        if (*c.error != '\0') {
            EXPECT_FALSE(file);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->all, c.all);
        // The key is the MAC in capitals with colons, as pump is written.
        const auto own = file->byMac.find(pump);
        EXPECT_EQ(own == file->byMac.end() ? std::nullopt : std::optional<std::string>(own->second), c.pumps);
        // What a converter gets: its own line, else the one for all.
        PasswordSource source(*file);
        // With "admin" for all and "pump" for this MAC the answer is "pump"; with "admin" alone it
        // is "admin".
        EXPECT_EQ(source.Get(pump, "10.77.1.11", "pump"), c.pumps ? c.pumps : c.all);
    }
    std::string error;
    // Comments and blank lines are skipped here too, and the line end is not part of the password.
    EXPECT_EQ(ReadPasswordFile(Private("new.txt", "# the new one\n\nn3w\n"), error), "n3w");
}

#ifndef _WIN32
// Only the user's own file that nobody else may read or change holds a password.
TEST_F(PasswordFiles, OnlyAFileOfTheUsersOwnThatNobodyElseMayReadOrChange) {
    // The owner may read and write in every mode listed, so the next case can write p.txt again.
    const struct {
        const char* what;
        unsigned mode;
        const char* error;
    } cases[] = {{"owner only", 0600, ""},
                 {"group may read", 0640, "other users may read it"},
                 {"others may change", 0602, "other users may change it"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto file = LoadPasswordFile(Private("p.txt", "admin\n", c.mode), error);
        // A file is returned exactly when no error is expected, so a refusal must not hand out the
        // password as well.
        EXPECT_EQ(file.has_value(), *c.error == '\0') << error;
        if (*c.error != '\0') EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    // The message must speak of the kind of file, not of its mode, though a folder is often
    // readable by others.
    EXPECT_FALSE(LoadPasswordFile(folder_.string(), error)) << "a folder is no password file";
    EXPECT_NE(error.find("no regular file"), std::string::npos) << error;
}
#endif

}  // namespace
}  // namespace corvane::ops
