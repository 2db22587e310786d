// What --version prints, for both programs, and the command line of the
// application (--help, --version, everything else left to Qt).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "main/version.h"
#include "transport/library_loader.h"

#ifdef CORVANE_WITH_GUI_OPTIONS
#include "main/gui/options.h"
#endif

namespace corvane {
namespace {

using transport::testing::LibraryLoader;

// Compares the version texts with the project's version macro and with what the two built
// libraries answer. Where the GUI options are compiled in, it also checks the application's
// command line. Those cases go through AnswerFor, which returns the status together with the
// captured text, so a test can tell an answered command line from one that is left to start the
// program.
TEST(VersionTest, LibraryVersionNumbersReadMostSignificantByteFirst) {
    const struct {
        std::int32_t number;
        const char* text;
    } cases[] = {
        {16777216, "1.0.0.0"},
        {0x01020304, "1.2.3.4"},
        {0, "0.0.0.0"},
        {-1, "255.255.255.255"},
    };
    // The number is signed, so a first part of 128 or more arrives as a negative value: -1 is
    // 0xFFFFFFFF and has to read as four times 255. 16777216 is 0x01000000, hence 1.0.0.0.
    for (const auto& c : cases) EXPECT_EQ(version::LibraryVersionText(c.number), c.text) << c.number;
}

// The program's version is CMake's project(VERSION); each library's is what
// the built library itself answers.
TEST(VersionTest, NamesTheProgramAndBothBuiltLibrariesWithTheirVersions) {
    EXPECT_EQ(version::ProgramVersion(), CORVANE_PROJECT_VERSION);
    const LibraryLoader v1(ETHERNETAPI_PATH);
    const LibraryLoader v2(ETHERNETV2API_PATH);
    const std::string build = std::string("Corvane ") + CORVANE_PROJECT_VERSION;
    // The expected text has no newline at its end; the command line adds that itself.
    EXPECT_EQ(version::VersionText("corvane-cli"),
              std::string("corvane-cli ") + CORVANE_PROJECT_VERSION + "\n" +  //
                  "ethernetapi " + version::LibraryVersionText(v1.GetDLLVersion()) +
                  " (first-generation transport library, " + build + ")\n" +  //
                  "ethernetv2api " + version::LibraryVersionText(v2.GetDLLVersion()) +
                  " (second-generation transport library, " + build + ")");
}

#ifdef CORVANE_WITH_GUI_OPTIONS

struct Answer {
    // Empty when the command line was not answered and the program is to start; 0 after help or
    // version.
    std::optional<int> status;
    std::string output;
};

Answer AnswerFor(std::vector<const char*> arguments) {
    // Stands in for argv[0], so the cases list only what a user types after the program's name.
    arguments.insert(arguments.begin(), "corvane");
    std::ostringstream out;
    const auto status = gui::AnswerCommandLine(static_cast<int>(arguments.size()), arguments.data(), out);
    return {status, out.str()};
}

TEST(CommandLineTest, HelpAndVersionAreAnsweredWhereverTheyStand) {
    // Taken from the tool itself, so the cases below prove that the forms agree; the wording is
    // checked in the next test.
    const std::string help = AnswerFor({"--help"}).output;
    const struct {
        std::vector<const char*> arguments;
        std::string output;
    } cases[] = {
        {{"--version"}, version::VersionText("corvane") + "\n"},
        {{"-platform", "offscreen", "--version"}, version::VersionText("corvane") + "\n"},
        {{"--help"}, help},
        {{"-h"}, help},
        {{"-style", "fusion", "--help", "--version"}, help},
    };
    for (const auto& c : cases) {
        const Answer answer = AnswerFor(c.arguments);
        EXPECT_EQ(answer.status, 0) << c.arguments.back();
        EXPECT_EQ(answer.output, c.output) << c.arguments.back();
    }
}

TEST(CommandLineTest, HelpListsEveryOptionAndSetting) {
    const std::string help = AnswerFor({"--help"}).output;
    for (const char* word : {"Usage: corvane", "-h, --help", "--version", "-platform", "CORVANE_REGISTRY_DIR",
                             "CORVANE_REPORT_URL", "CORVANE_REPORT_MAIL", "CORVANE_SCRAMBLE_BYTE", "CORVANE_CIPHER_KEY",
                             "CORVANE_V1_LOGIN_KEY", "man corvane"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

TEST(CommandLineTest, AnythingElseStartsTheProgramAndPrintsNothing) {
    // "--versions" and "help" are near misses: an option counts only when it is spelled exactly.
    // The empty case is why the message below prints the size and not the last argument.
    const std::vector<std::vector<const char*>> cases = {{}, {"-platform", "offscreen"}, {"--versions"}, {"help"}};
    for (const auto& arguments : cases) {
        const Answer answer = AnswerFor(arguments);
        EXPECT_FALSE(answer.status.has_value()) << arguments.size();
        EXPECT_EQ(answer.output, "");
    }
}

#endif

}  // namespace
}  // namespace corvane
