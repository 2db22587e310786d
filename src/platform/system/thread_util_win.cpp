/*
 * Serves the calling thread through Win32: its last-error value, its debugger name and its waiting
 * window messages.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/thread_util.h"

#include <string>

namespace corvane::platform {

void SetThreadErrorValue(std::uint32_t value) { SetLastError(value); }

std::uint32_t GetThreadErrorValue() { return GetLastError(); }

void SetCurrentThreadName(const std::string& name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so that
    // older systems still load the library.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set == nullptr) return;
    // The name is read in the ANSI code page. Passing -1 makes the length include the terminating
    // null, so "io" measures 3.
    const int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (length <= 0) return;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
    set(GetCurrentThread(), wide.c_str());
}

void ProcessCallerMessages() {
    MSG message;
    // PeekMessageA does not wait, so the loop ends once nothing is pending. Dispatching runs the
    // window procedures of this thread's windows, so the caller's code can be re-entered from
    // here.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Leave the quit for the caller's own message loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Going on would fetch the reposted WM_QUIT again, without end.
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace corvane::platform
