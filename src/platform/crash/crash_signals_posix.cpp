/*
 * Catches fatal signals, adds a prepared report to the bug-report file and lets the signal's
 * default action end the process. PrepareFatalFaultReport does the work that needs memory or the
 * time zone beforehand and publishes the result through an atomic pointer; OnFault picks it up
 * without a lock. The file is never changed in place: WriteReport writes its newest part and the
 * new report to a temporary file, then renames that over it. Without a prepared report the handler
 * still ends the process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/crash/crash_signals.h"
#include "platform/crash/fault_report.h"

namespace corvane::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler uses, made before any fault: its buffers too.
struct Prepared {
    // The temporary file lies beside the report file, because rename works only within one file
    // system. The process ID keeps two running processes from using the same name.
    Prepared(const PreparedFaultReport& report, long utcOffset)
        : file(report.file), temp(report.file + ".fault-" + std::to_string(::getpid()) + ".tmp"), text(report, utcOffset) {}
    std::string file;
    std::string temp;
    detail::FaultReportText text;
};

// Guards g_kept among threads that prepare reports. The handler must never take it, as the
// interrupted thread might hold it.
std::mutex g_prepareMutex;
// Every report prepared stays: a handler may still be reading an earlier one.
std::vector<std::unique_ptr<Prepared>> g_kept;
std::atomic<Prepared*> g_prepared{nullptr};
// Set by the first fault and never cleared, so one process writes at most one report.
std::atomic<bool> g_entered{false};
std::atomic<bool> g_alreadyReported{false};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Gives 0 when there is no context or the processor is not one of those below.
std::uintptr_t InstructionAddress(const void* context) {
    if (context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Repeats because write may take only part of the data or be interrupted. A result of 0 counts as
// failure, which keeps the loop from running forever.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Only calls that POSIX lists as async-signal-safe.
void WriteReport(Prepared& p, const char* name, std::uintptr_t address, std::uintptr_t instruction) {
    if (p.file.empty()) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string_view report =
        p.text.Fill(name, address, instruction, static_cast<std::int64_t>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000));

    // The newest part of the file as it is.
    const std::span<char> room = p.text.Room();
    std::size_t length = 0;
    bool cut = false;
    // A file that cannot be opened, as before the first report, leaves `length` at 0 and the new
    // file holds the new report alone.
    const int in = ::open(p.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in >= 0) {
        struct stat info{};
        if (::fstat(in, &info) == 0 && S_ISREG(info.st_mode)) {
            const auto size = static_cast<std::size_t>(info.st_size);
            // Only the end of a long file is read: with room for 100000 bytes, a file of 120000 is
            // read from offset 20000. `cut` tells Kept that the text begins partway through the
            // file.
            cut = size > room.size();
            if (cut) ::lseek(in, static_cast<off_t>(size - room.size()), SEEK_SET);
            while (length < room.size()) {
                const ssize_t n = ::read(in, room.data() + length, room.size() - length);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                length += static_cast<std::size_t>(n);
            }
        }
        ::close(in);
    }
    const std::string_view kept = p.text.Kept(length, cut, report.size());
    const std::string_view added = p.text.Added(report);

    // A private file of its own, renamed into place.
    const int out = ::open(p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return;
    // The old reports go first, so the newest stands at the end of the file.
    const bool written = WriteAll(out, kept.data(), kept.size()) && WriteAll(out, added.data(), added.size());
    // close is checked too, since a write error may show only there. Until the rename succeeds the
    // old file is untouched, and on failure only the temporary one is removed.
    if (::close(out) == 0 && written && ::rename(p.temp.c_str(), p.file.c_str()) == 0) return;
    ::unlink(p.temp.c_str());
}

void OnFault(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // Only the first fault is reported; a fault while reporting, or in
    // another thread meanwhile, ends the process at once.
    if (!g_entered.exchange(true)) {
        Prepared* prepared = g_prepared.load();
        // Only an abort is taken for the end of an exception already reported; a SIGSEGV after
        // that is still written.
        const bool reportedAlready = sig == SIGABRT && g_alreadyReported.load();
        if (prepared != nullptr && !reportedAlready) {
            WriteReport(*prepared, SignalName(sig), reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr),
                        InstructionAddress(context));
        }
    }
    // The signal is blocked while its handler runs, so the one raised below stays pending and ends
    // the process when this function returns.
    errno = savedErrno;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Room to run the handler when the fault is a stack overflow.
alignas(16) char g_altStack[64 * 1024];

}  // namespace

void PrepareFatalFaultReport(const PreparedFaultReport& report) {
    const time_t now = ::time(nullptr);
    struct tm local{};
    // Worked out here because localtime_r is not async-signal-safe. The report uses the offset in
    // force at this moment, or 0 if it cannot be found.
    const long utcOffset = ::localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    auto p = std::make_unique<Prepared>(report, utcOffset);
    std::lock_guard lock(g_prepareMutex);
    // The pointer is taken before the move empties `p`. It stays valid when g_kept grows, as only
    // the owning pointers move.
    g_prepared.store(p.get());
    g_kept.push_back(std::move(p));
}

void InstallFatalFaultHandler(bool install) {
    if (!install) {
        // Sets the system's default, not a handler that was there before the installation.
        for (int sig : kSignals) ::signal(sig, SIG_DFL);
        return;
    }
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    // Other signals stay unblocked, so a different fault while reporting enters OnFault again,
    // finds g_entered set and ends the process.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

// To be called before the abort it concerns; the flag is never cleared.
void FatalFaultAlreadyReported() { g_alreadyReported.store(true); }

}  // namespace corvane::platform
