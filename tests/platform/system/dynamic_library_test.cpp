// Loading a library: only a file that no other user could have written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system/dynamic_library.h"
#include "support/other_user.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(DynamicLibrary, AFileAnotherUserCouldHaveWrittenIsNeverLoaded) {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string and not the temporary
    // path itself.
    std::string pattern = (fs::temp_directory_path() / "corvane-test-load-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path marker = folder / "planted code ran";
    ::setenv("CORVANE_PLANTED_MARKER", marker.c_str(), 1);
    // The one case that loads has to stay last: once its marker file exists it isn't removed
    // between rounds, and a refused case after it would find it there.
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool loads;
    } cases[] = {
        {"writable by everybody", 0666, ::geteuid(), false},
        {"writable by the group", 0664, ::geteuid(), false},
        {"another user's", 0644, corvane::testing::kOtherUser, false},
        {"the user's own", 0644, ::geteuid(), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / ("library" + std::to_string(n++) + ".so");  // a new name: never loaded before
        fs::copy_file(CORVANE_PLANTED_LIBRARY, file);
        // chmod sets the exact mode whatever the umask, and the owner changes only afterwards. A
        // group of -1 leaves the group as it is.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(file.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        std::string error;
        const auto library = LoadDynamicLibrary(file.string(), &error);
        EXPECT_EQ(library != nullptr, c.loads) << error;
        // The marker tells whether code from the library ran, which a null result alone wouldn't
        // show: a library opened and then rejected would already have run its initializers.
        EXPECT_EQ(fs::exists(marker), c.loads);
        if (!c.loads) EXPECT_EQ(error, file.string() + ": not a file that only its user can change");
    }
    ::unsetenv("CORVANE_PLANTED_MARKER");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane::platform
