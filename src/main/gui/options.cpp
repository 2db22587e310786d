/*
 * Answers a request for the help or the version and tells the caller whether to end or to go on
 * starting. FindRequest scans the arguments, and the overload with a stream writes the text and
 * gives the status 0. The overload for standard output scans first, so that a normal start leaves
 * the console alone, and then hands over to the other.
 */
#include "main/gui/options.h"

#include <iostream>
#include <string_view>

#include "main/version.h"
#include "platform/system/console.h"

namespace corvane::gui {

namespace {

// One literal joined from its pieces by the compiler; each branch of the last #ifdef carries the
// closing semicolon.
constexpr std::string_view kHelp =
    "Usage: corvane [--help | --version]\n"
    "\n"
    "Finds the NXR-730 Ethernet-to-RS-485 converters on the local network, shows\n"
    "and edits their network settings, and restarts them. Every search starts from\n"
    "the window; the program takes no other arguments.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help and end\n"
    "  --version    show the version of Corvane and of its two transport libraries\n"
    "               and end\n"
    "\n"
    "Qt's own options (such as -platform offscreen, -style NAME, -display :0,\n"
    "-reverse) go to Qt; anything else is ignored.\n"
    "\n"
    "Environment:\n"
#ifndef _WIN32
    "  CORVANE_REGISTRY_DIR   the folder of every registry root's file\n"
    "                         (HKEY_LOCAL_MACHINE.reg, HKEY_CURRENT_USER.reg)\n"
#endif
    "  CORVANE_REPORT_URL     the https address that bug reports are sent to\n"
    "  CORVANE_REPORT_MAIL    the address that bug reports are mailed to\n"
    "  CORVANE_SCRAMBLE_BYTE  the first generation's scrambling byte (0xNN or decimal)\n"
    "  CORVANE_CIPHER_KEY     the second generation's AES-128 key (32 hexadecimal digits)\n"
    "  CORVANE_V1_LOGIN_KEY   the first generation's login key (32 hexadecimal digits)\n"
    "\n"
#ifdef _WIN32
    "The converters from a command prompt: corvane-cli --help.\n";
#else
    "More in man corvane; the converters from a shell: corvane-cli (man corvane-cli).\n";
#endif

enum class Request { kNone, kHelp, kVersion };

// The first of --help and --version among the arguments.
Request FindRequest(int argc, const char* const* argv) {
    // Starts at 1 to skip the program's name. The whole line is scanned with exact matches, so
    // "-style Fusion --version" still asks for the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return Request::kHelp;
        if (argument == "--version") return Request::kVersion;
    }
    return Request::kNone;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out) {
    switch (FindRequest(argc, argv)) {
        case Request::kHelp:
            out << kHelp << std::flush;
            return 0;
        case Request::kVersion:
            // VersionText ends without a line break, so one is added here; kHelp brings its own.
            out << version::VersionText("corvane") << '\n' << std::flush;
            return 0;
        case Request::kNone:
            break;
    }
    return std::nullopt;
}

std::optional<int> AnswerCommandLine(int argc, char** argv) {
    if (FindRequest(argc, argv) == Request::kNone) return std::nullopt;
    // Has to come before the first write to std::cout, so that the text reaches the console the
    // program was started from.
    platform::UseParentConsoleForOutput();
    return AnswerCommandLine(argc, argv, std::cout);
}

}  // namespace corvane::gui
