// The console of a command-line program: whether a standard stream is a
// terminal, and a secret typed without echo.
#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

enum class StdStream { kIn, kOut, kErr };

bool IsTerminal(StdStream stream);

// Writes `prompt` to the standard error stream and reads one line from the
// terminal on standard input without echoing it. Nothing when standard input
// is not a terminal or the input ends.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

// Why the file at `path` cannot be trusted to hold a secret: it is no
// regular file (a folder, a device), it belongs to another user, or users
// other than its owner may read or change it (group or others have read or
// write permission on POSIX). Nothing when it is the user's own; nothing
// where the system cannot tell in these terms (Windows: its access lists
// are left to the user), and when the file does not exist.
std::optional<std::string> SecretFileProblem(const std::string& path);

// A window program that prints (its --help or --version) and has no standard
// output of its own: on Windows, a program of the GUI subsystem started from
// a command prompt writes to that prompt's console from here on (a standard
// output already redirected to a file or a pipe stays as it is). Elsewhere
// standard output is always the one the program was started with: nothing to
// do.
void UseParentConsoleForOutput();

// Writes `text` to the standard error stream straight through the system,
// without a buffer or a lock: what a signal handler may do.
void WriteToStandardErrorNow(const char* text);

}  // namespace corvane::platform
