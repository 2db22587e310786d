/*
 * Handles terminal checks, hidden input and raw error output through POSIX calls. ReadSecretLine
 * changes the terminal's settings for one line and puts them back before it looks at the result.
 */
#include "platform/system/console.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace corvane::platform {

bool IsTerminal(StdStream stream) {
    const int fd = stream == StdStream::kIn ? STDIN_FILENO : stream == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // Still echoes the final newline, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // Restored before the check below, so that end of input does not leave the terminal silent.
    if (haveTerminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> SecretFileProblem(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so the checks concern the file a link points to.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) return "it is no regular file";
    if (info.st_uid != ::geteuid()) return "it belongs to another user";
    // Mode 0640 is reported here because of its group read bit; 0600 passes both tests.
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) return "other users may read it";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may change it";
    return std::nullopt;
}

void UseParentConsoleForOutput() {}

void WriteToStandardErrorNow(const char* text) {
    // Counted by hand, so no library function runs in a signal handler.
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        // write may take less than asked: after 3 of 5 bytes, the loop goes on with the remaining
        // 2.
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace corvane::platform
