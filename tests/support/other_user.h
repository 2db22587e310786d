// Other processes and another local user, for the tests of what is left
// behind by a run that dies and of what one user's files let another do.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane::testing {

// A user number that no account has.
inline constexpr uid_t kOtherUser = 54321;

// Runs `body` in a forked child that then ends at once, without any
// clean-up (no destructor, no exit handler: as a killed run ends), and
// returns the text that `body` returned.
inline std::string InRunThatDies(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string result = body();
        [[maybe_unused]] const ssize_t n = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

// The same, as the user `uid` (and group `uid`): the tests run as root and
// simulate another local user with a spare number. "cannot become the
// other user" when that fails.
inline std::string AsOtherUser(const std::function<std::string()>& body, uid_t uid = kOtherUser) {
    return InRunThatDies([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            return std::string("cannot become the other user");
        }
        return body();
    });
}

// A new folder that everybody may write into, with the sticky bit set, as
// the shared temporary folder /tmp; removed with everything in it.
struct SharedFolder {
    SharedFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-shared-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        std::filesystem::permissions(path, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    }
    ~SharedFolder() { std::filesystem::remove_all(path); }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace corvane::testing
