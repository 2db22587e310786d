// Two ways a request to end reaches a Windows program: console control
// events (Ctrl+C, Ctrl+Break, closing the console; log-off and shut-down for
// a program without windows), delivered on a thread the system makes; and
// WM_QUERYENDSESSION / WM_ENDSESSION, sent to every top-level window, for a
// program with windows. The watch keeps a hidden top-level window of its own,
// on a thread of its own, for the second.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/system/end_requests.h"

namespace corvane::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"CorvaneEndRequestWatch";

class WinEndRequestWatch;
std::atomic<WinEndRequestWatch*> g_watch{nullptr};

class WinEndRequestWatch final : public EndRequestWatch {
public:
    explicit WinEndRequestWatch(Handler handler)
        : handler_(std::move(handler)), finished_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        g_watch.store(this);
        HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] { Run(ready); });
        ::WaitForSingleObject(ready, INFINITE);
        ::CloseHandle(ready);
        ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }

    ~WinEndRequestWatch() override {
        ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        g_watch.store(nullptr);
        ::CloseHandle(finished_);
    }

    void Finished() override { ::SetEvent(finished_); }

    // Hands the request on once; `wait`: answers only when the program has
    // ended in order (the system ends the process right after the answer).
    void Request(bool wait) {
        if (!requested_.exchange(true)) handler_(0);
        if (wait) ::WaitForSingleObject(finished_, INFINITE);
    }

private:
    static BOOL WINAPI OnConsoleEvent(DWORD event) {
        WinEndRequestWatch* watch = g_watch.load();
        if (watch == nullptr) return FALSE;
        switch (event) {
            case CTRL_C_EVENT:
            case CTRL_BREAK_EVENT:
                watch->Request(false);
                return TRUE;
            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                watch->Request(true);
                return TRUE;
            default:
                return FALSE;
        }
    }

    static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        WinEndRequestWatch* watch = g_watch.load();
        switch (message) {
            case WM_QUERYENDSESSION:
                return TRUE;  // nothing to save: the session may end
            case WM_ENDSESSION:
                if (wParam != 0 && watch != nullptr) watch->Request(true);
                return 0;
            case WM_CLOSE:
                ::DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                ::PostQuitMessage(0);
                return 0;
            default:
                return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    void Run(HANDLE ready) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OnMessage;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        ::RegisterClassW(&windowClass);
        // Top-level (not message-only): only top-level windows are told
        // that the session ends. Never shown.
        window_ = ::CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
        ::SetEvent(ready);
        if (window_ == nullptr) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    Handler handler_;
    HANDLE finished_;
    std::atomic<bool> requested_{false};
    HWND window_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<EndRequestWatch> EndRequestWatch::Start(Handler handler) {
    return std::make_unique<WinEndRequestWatch>(std::move(handler));
}

}  // namespace corvane::platform
