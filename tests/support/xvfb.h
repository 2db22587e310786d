// An Xvfb server of a test's own, on a free display, for the tests that need
// X11 itself (the rest run on Qt's offscreen platform). The server ends with
// the test's process.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

namespace corvane::testing {

// The display's name (":N"), or nothing when no server could be started
// (Xvfb is not installed).
inline std::optional<std::string> StartXvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    // Xvfb writes the display's number once it accepts connections.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return ":" + number;
}

}  // namespace corvane::testing
