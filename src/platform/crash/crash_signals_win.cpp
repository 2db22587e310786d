#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/crash/crash_signals.h"

namespace corvane::platform {
namespace {

std::atomic<FatalFaultHandler> g_handler{nullptr};
std::atomic<bool> g_entered{false};

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        default: return "EXCEPTION";
    }
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
    if (!g_entered.exchange(true)) {
        if (FatalFaultHandler handler = g_handler.load()) {
            handler(ExceptionName(info->ExceptionRecord->ExceptionCode));
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) {
    if (!g_entered.exchange(true)) {
        if (FatalFaultHandler handler = g_handler.load()) handler("SIGABRT");
    }
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

void InstallFatalFaultHandler(FatalFaultHandler handler) {
    g_handler.store(handler);
    if (handler == nullptr) {
        SetUnhandledExceptionFilter(nullptr);
        std::signal(SIGABRT, SIG_DFL);
        return;
    }
    SetUnhandledExceptionFilter(OnUnhandled);
    std::signal(SIGABRT, OnAbort);
}

}  // namespace corvane::platform
