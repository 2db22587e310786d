// A fatal fault always ends the program, with one short report: also when
// it strikes inside the allocator (whose lock the faulting thread then
// holds), and an abort after an exception already reported adds none.
//
// Every allocation of this test program passes through the functions below.
// Once `g_allocatorBusy` is set, an allocation or release waits for ever, as
// it would behind the allocator's lock held by a thread that faulted inside
// the allocator: a handler that allocates hangs instead of ending.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "crash/crash_reporter.h"
#include "platform/registry/registry_memory.h"
#include "support/file_text.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {
std::atomic<bool> g_allocatorBusy{false};
void WaitWhileBusy() {
    while (g_allocatorBusy.load()) ::pause();
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    WaitWhileBusy();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    WaitWhileBusy();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    WaitWhileBusy();
    return __libc_realloc(block, size);
}
void free(void* block) {
    WaitWhileBusy();
    __libc_free(block);
}
}

namespace corvane::crash {
namespace {

namespace fs = std::filesystem;

class NoUi final : public CrashUi {
public:
    CrashAction ShowExceptionBox(const CrashException&, const std::string&) override {
        return CrashAction::ContinueApplication;
    }
    bool RunAssistant(CrashAssistant&, QImage&) override { return false; }
    void ShowMessage(const std::string&, const std::string&) override {}
    void ShowProgress(const std::string&, const std::string&) override {}
    void ShowPleaseWait(const std::string&, const std::string&) override {}
};

class NoSender final : public BugReportSender {
public:
    void StartSend(const OutgoingReport&, Progress, Done done) override { done(SendOutcome::NotSent); }
};

using corvane::testing::ReadFile;
const auto& Count = corvane::testing::CountOf;

class FatalFaultTest : public ::testing::Test {
protected:
    // A death test's child runs the test again up to its statement: the
    // folder is the same for both (named after the test), and what the
    // test writes first is written only when it is not there yet.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        folder_ = fs::temp_directory_path() /
                  ("corvane-test-fault-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        file_ = folder_ / "bugreport.txt";
        settings_.bugReportFile = file_.string();
    }
    void WriteOnce(const std::string& text) {
        if (!fs::exists(file_)) std::ofstream(file_, std::ios::binary) << text;
    }
    void TearDown() override { if (!std::getenv("KEEP")) fs::remove_all(folder_); }

    fs::path folder_;
    fs::path file_;
    CrashReporterSettings settings_;
    platform::InMemoryRegistry registry_;
    NoUi ui_;
    NoSender sender_;
};

TEST_F(FatalFaultTest, AFaultInsideTheAllocatorStillEndsTheProgramWithAReport) {
    const std::string earlier = "date/time             : earlier report\n\n";
    WriteOnce(earlier);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(::strsignal(sig));
        EXPECT_EXIT(
            {
                QtCrashReporter reporter(registry_, ui_, sender_, settings_);
                reporter.InstallFatalFaultHandler();
                ::alarm(30);  // a handler that hangs ends by SIGALRM, and the test fails
                g_allocatorBusy = true;
                std::raise(sig);
            },
            ::testing::KilledBySignal(sig), "");
    }
    const std::string text = ReadFile(file_);
    EXPECT_EQ(text.rfind(earlier, 0), 0u) << "the earlier report stays first";
    for (const char* name : {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"}) {
        EXPECT_EQ(Count(text, std::string("exception class       : ") + name + "\n"), 1) << name;
    }
    EXPECT_EQ(Count(text, "date/time             : "), 6);
    EXPECT_EQ(Count(text, "exception message     : fatal fault; the program ended\n"), 5);
    EXPECT_EQ(Count(text, "instruction address   : 0x"), 5);
    EXPECT_NE(text.find("\nmodules:\n"), std::string::npos);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    struct stat info{};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file stays";
}

TEST_F(FatalFaultTest, TheFileKeepsItsNewestReportsWithinItsLimit) {
    settings_.bugReportFileSize = 20000;
    std::string old;
    for (int i = 0; i < 40; ++i) old += "date/time             : old " + std::to_string(i) + "\n" + std::string(600, 'x') + "\n\n";
    WriteOnce(old);
    EXPECT_EXIT(
        {
            QtCrashReporter reporter(registry_, ui_, sender_, settings_);
            reporter.InstallFatalFaultHandler();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = ReadFile(file_);
    EXPECT_LE(text.size(), 20000u);
    EXPECT_GT(text.size(), 20000u - 700u);
    EXPECT_EQ(text.rfind("date/time             : old ", 0), 0u) << "whole reports are dropped, the oldest first";
    EXPECT_NE(text.find("old 39\n"), std::string::npos);
    EXPECT_EQ(text.find("old 0\n"), std::string::npos);
    EXPECT_NE(text.find("exception class       : SIGSEGV\n"), std::string::npos);
}

TEST_F(FatalFaultTest, AnAbortAfterAnExceptionAlreadyReportedAddsNoSecondReport) {
    EXPECT_EXIT(
        {
            QtCrashReporter reporter(registry_, ui_, sender_, settings_);
            reporter.InstallTerminateHandler();
            reporter.InstallFatalFaultHandler();
            try {
                throw std::runtime_error("escaped the entry point");
            } catch (...) {
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = ReadFile(file_);
    EXPECT_EQ(Count(text, "date/time"), 1);
    EXPECT_NE(text.find("exception message     : escaped the entry point\n"), std::string::npos);
    EXPECT_EQ(text.find("SIGABRT"), std::string::npos);
}

// Before the entry point gives the error-log folder the bug-report file is a
// bare name: neither a fault nor an exception then writes anything into the
// folder the program was started from (a shared one, where another user
// planted a link to a file of the victim's).
TEST_F(FatalFaultTest, NothingIsWrittenUnderABareNameInTheCurrentFolder) {
    const fs::path victim = folder_ / "victim";
    if (!fs::exists(victim)) std::ofstream(victim) << "the victim's own file";
    const fs::path shared = folder_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    if (!fs::is_symlink(shared / "bugreport.txt")) fs::create_symlink(victim, shared / "bugreport.txt");
    const fs::path before = fs::current_path();
    fs::current_path(shared);
    {
        QtCrashReporter reporter(registry_, ui_, sender_);
        reporter.ShowException(std::runtime_error("before the folder is known"));
    }
    EXPECT_EXIT(
        {
            QtCrashReporter reporter(registry_, ui_, sender_);
            reporter.InstallFatalFaultHandler();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    fs::current_path(before);
    EXPECT_EQ(ReadFile(victim), "the victim's own file");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(shared)) ++entries;
    EXPECT_EQ(entries, 1u) << "only the planted link";
}

}  // namespace
}  // namespace corvane::crash
