// The application's command line. It takes no arguments of its own but
// --help and --version, answered before anything else starts (so without a
// display); everything else goes to Qt, which takes its own options
// (-platform, -style, -display, ...) and ignores the rest.
#pragma once

#include <optional>
#include <ostream>

namespace corvane::gui {

// When the arguments ask for the help or the version, writes it to `out` and
// gives the exit status (0); otherwise nothing, and the program starts.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out);

// The same on standard output (on Windows, the console of the command prompt
// that started the program).
std::optional<int> AnswerCommandLine(int argc, char** argv);

}  // namespace corvane::gui
