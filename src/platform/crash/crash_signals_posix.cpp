#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/crash/crash_signals.h"

namespace corvane::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<FatalFaultHandler> g_handler{nullptr};
std::atomic<bool> g_entered{false};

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

void OnSignal(int sig) {
    // Only the first fault is reported; a fault inside the handler ends the process.
    if (!g_entered.exchange(true)) {
        if (FatalFaultHandler handler = g_handler.load()) handler(SignalName(sig));
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Room to run the handler when the fault is a stack overflow.
alignas(16) char g_altStack[64 * 1024];

}  // namespace

void InstallFatalFaultHandler(FatalFaultHandler handler) {
    g_handler.store(handler);
    if (handler == nullptr) {
        for (int sig : kSignals) signal(sig, SIG_DFL);
        return;
    }
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace corvane::platform
