// The program itself, ended from outside as a desktop, a terminal or a
// script ends it (also in the middle of a search): the orderly end leaves
// nothing of it in the temporary folder, and the next start removes what a
// killed run left there.
//
// Each run has a network namespace of its own with nothing but a loopback
// interface (made by the child before it starts the program), so the
// program's sockets never touch the machine's own interfaces.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test: the program's temporary folder, home,
// registry and runtime folder are inside it.
struct Sandbox {
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "corvane-test-program-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* folder : {"tmp", "home", "registry", "runtime"}) fs::create_directory(root / folder);
        fs::permissions(root / "tmp", fs::perms::all | fs::perms::sticky_bit);
        fs::permissions(root / "runtime", fs::perms::owner_all);
    }
    ~Sandbox() { fs::remove_all(root); }

    std::vector<std::string> TempEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "tmp")) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path root;
};

// The program, started in a network namespace of its own: on Qt's offscreen
// platform, or on an X11 display when one is given.
class Program {
public:
    explicit Program(const Sandbox& sandbox, mode_t umask = 022, const std::string& display = "") : umask_(umask) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            ::dup2(out[1], STDOUT_FILENO);
            ::umask(umask_);
            if (::unshare(CLONE_NEWNET) != 0) {
                std::fprintf(stderr, "no network namespace: %s\n", std::strerror(errno));
                ::_exit(120);
            }
            const std::string tmp = "TMPDIR=" + (sandbox.root / "tmp").string();
            const std::string home = "HOME=" + (sandbox.root / "home").string();
            const std::string registry = "CORVANE_REGISTRY_DIR=" + (sandbox.root / "registry").string();
            const std::string runtime = "XDG_RUNTIME_DIR=" + (sandbox.root / "runtime").string();
            const char* path = std::getenv("PATH");
            const std::string pathVar = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
            const std::string displayVar = "DISPLAY=" + display;
            const char* platform = display.empty() ? "QT_QPA_PLATFORM=offscreen" : "QT_QPA_PLATFORM=xcb";
            std::vector<const char*> env = {platform,         "CORVANE_REPORT_SHOWN=1", tmp.c_str(),    home.c_str(),
                                            registry.c_str(), runtime.c_str(),          pathVar.c_str()};
            if (!display.empty()) env.push_back(displayVar.c_str());
            // The sanitizers' options of the suite (their suppressions of
            // leaks inside system libraries among them) hold for the program too.
            std::vector<std::string> sanitizers;
            for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
                if (const char* value = std::getenv(name)) sanitizers.push_back(std::string(name) + "=" + value);
            }
            for (const std::string& option : sanitizers) env.push_back(option.c_str());
            env.push_back(nullptr);
            char* argv[] = {const_cast<char*>(CORVANE_EXECUTABLE), nullptr};
            ::execve(CORVANE_EXECUTABLE, argv, const_cast<char* const*>(env.data()));
            ::_exit(121);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // True once the main window is shown and the event loop runs; false
    // when the program ends first (or says nothing for a minute).
    bool WaitUntilShown() {
        std::string seen;
        for (;;) {
            pollfd wait{out_, POLLIN, 0};
            if (::poll(&wait, 1, 60000) <= 0) return false;
            char buffer[256];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
            if (seen.find("shown ") != std::string::npos) return true;
        }
    }

    void Send(int sig) { ::kill(pid_, sig); }

    // The waitpid status.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

private:
    mode_t umask_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
};

bool IsRunFolder(const std::string& name) { return name.rfind("corvane-", 0) == 0; }

TEST(ProgramEnd, EachRequestToEndEndsTheProgramInOrder) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        Sandbox sandbox;
        Program program(sandbox);
        ASSERT_TRUE(program.WaitUntilShown());
        const auto running = sandbox.TempEntries();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_TRUE(IsRunFolder(running[0])) << running[0];

        program.Send(sig);
        const int status = program.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);  // as a shell reports it
        EXPECT_EQ(sandbox.TempEntries(), std::vector<std::string>{}) << "nothing of the run stays";
    }
}

// What xdotool prints for `arguments` on `display` (its windows' numbers, one
// a line); empty when it fails.
std::vector<std::string> XdoTool(const std::string& display, const std::string& arguments) {
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return lines;
    char line[128];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) lines.push_back(text);
    }
    ::pclose(out);
    return lines;
}

// The program's windows shown on `display`: the main window and, while an
// operation shows progress, the progress window (both captioned "Corvane").
std::vector<std::string> ShownWindows(const std::string& display) {
    return XdoTool(display, "search --onlyvisible --name '^Corvane$'");
}

// Waits until at least `count` of the program's windows show; false after a minute.
bool WaitForWindows(const std::string& display, std::size_t count) {
    for (int tries = 0; tries < 600; ++tries) {
        if (ShownWindows(display).size() >= count) return true;
        ::usleep(100 * 1000);
    }
    return false;
}

// A request to end that comes while a broadcast search runs (the search
// handles the window messages itself meanwhile) ends the program as at any
// other time: with 128 + the signal's number, nothing of the run left. The
// search is started as a user starts it, with a click on Broadcast Search,
// on an X11 display of the test's own (skipped where Xvfb or xdotool is
// missing); the program's own network namespace has no interface but its
// loopback, so the search asks nobody.
TEST(ProgramEnd, ARequestToEndDuringASearchEndsTheProgramAsAtOtherTimes) {
    const std::optional<std::string> display = corvane::testing::StartXvfb();
    if (!display) GTEST_SKIP() << "Xvfb could not be started";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        Sandbox sandbox;
        Program program(sandbox, 022, *display);
        ASSERT_TRUE(program.WaitUntilShown());
        ASSERT_TRUE(WaitForWindows(*display, 1));
        const std::vector<std::string> shown = ShownWindows(*display);
        ASSERT_EQ(shown.size(), 1u) << "the main window alone";
        // Broadcast Search, the first of the side buttons.
        XdoTool(*display, "mousemove --window " + shown[0] + " 65 45 click 1");
        ASSERT_TRUE(WaitForWindows(*display, 2)) << "the search's progress window shows";

        program.Send(sig);
        const int status = program.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(sandbox.TempEntries(), std::vector<std::string>{}) << "nothing of the run stays";
    }
}

mode_t Mode(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The folders the program makes for the user's files (the error log's, with
// its bug reports and trace files) are the user's alone, whatever the umask.
TEST(ProgramEnd, TheErrorLogFolderIsTheUsersAloneWhateverTheUmask) {
    Sandbox sandbox;
    Program program(sandbox, 0);
    ASSERT_TRUE(program.WaitUntilShown());
    program.Send(SIGTERM);
    program.Wait();
    const fs::path share = sandbox.root / "home" / ".local" / "share";
    for (const fs::path& folder : {share.parent_path(), share, share / "Brenmoor", share / "Brenmoor" / "ErrorLog"}) {
        EXPECT_EQ(Mode(folder), 0700u) << folder;
    }
}

TEST(ProgramEnd, TheNextStartRemovesWhatAKilledRunLeft) {
    Sandbox sandbox;
    std::string killedRunsFolder;
    {
        Program killed(sandbox);
        ASSERT_TRUE(killed.WaitUntilShown());
        killed.Send(SIGKILL);
        killed.Wait();
        const auto left = sandbox.TempEntries();
        ASSERT_EQ(left.size(), 1u);
        killedRunsFolder = left[0];
    }
    Program next(sandbox);
    ASSERT_TRUE(next.WaitUntilShown());
    const auto running = sandbox.TempEntries();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(running[0], killedRunsFolder);
    next.Send(SIGTERM);
    next.Wait();
    EXPECT_EQ(sandbox.TempEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
