// The TCP client's system calls on Winsock, waiting with select() rather
// than WSAPoll, because older WSAPoll versions do not report a refused
// connect.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/net/ipv4_native.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tcp_client_calls.h"

namespace corvane::platform::tcp {
namespace {

// kNoSocket (-1) and INVALID_SOCKET have the same bits, so the casts between Native and SOCKET
// lose nothing in either direction.
SOCKET Sock(Native socket) { return static_cast<SOCKET>(socket); }

// Splits milliseconds for select(), which takes whole seconds and the remaining microseconds
// apart: 1500 becomes 1 s and 500000 us. A time-out of 0 makes select() a poll that returns at
// once.
timeval Timeval(int timeoutMs) {
    timeval wait{};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    return wait;
}

// A detached thread's work and the reference to this module that keeps the
// code loaded until the thread ends.
struct DetachedWork {
    std::function<void()> work;
    HMODULE module = nullptr;
};

// Owns `parameter` and the module reference in it. The handle is copied out first because the job
// is deleted before the thread ends, while the code that destroys `work` is still loaded.
DWORD WINAPI RunDetachedWork(LPVOID parameter) {
    auto* job = static_cast<DetachedWork*>(parameter);
    const HMODULE module = job->module;
    job->work();
    delete job;
    // Drops the reference and ends the thread in one system call. After a plain FreeLibrary the
    // thread could return into code that is no longer mapped.
    FreeLibraryAndExitThread(module, 0);
}

// Reads the error code directly after the failed call, before another Winsock call can replace it.
// A count of 0 is kept as a result, since for a receive it means that the peer closed.
IoResult Result(int count) { return count >= 0 ? IoResult{count, 0} : IoResult{-1, WSAGetLastError()}; }

class WinCalls final : public SystemCalls {
public:
    WinCalls() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    // Winsock counts its startups per process, so a cleanup without a successful startup would
    // take away a count held by other code.
    ~WinCalls() override {
        if (started_) WSACleanup();
    }
    WinCalls(const WinCalls&) = delete;
    WinCalls& operator=(const WinCalls&) = delete;

    Native OpenSocket(int& error) override {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            error = WSAGetLastError();
            return kNoSocket;
        }
        // Set before any connect, so that connect, recv and send all return at once; the receive
        // and send calls below pass no flag of their own for this.
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        return static_cast<Native>(s);
    }

    ConnectStart Connect(Native socket, Ipv4Endpoint endpoint, int& error) override {
        const sockaddr_in target = ToSockaddr(endpoint);
        if (connect(Sock(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            return ConnectStart::kConnected;
        }
        error = WSAGetLastError();
        // On a non-blocking socket the usual outcome is WSAEWOULDBLOCK (10035): the connect goes
        // on in the background and WaitConnected finds out how it ends.
        if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) return ConnectStart::kInProgress;
        return ConnectStart::kFailed;
    }

    // Winsock reports a successful connect in the write set and a failed one in the error set, so
    // both are watched.
    std::optional<int> WaitConnected(Native socket, int timeoutMs) override {
        fd_set writeSet;
        fd_set errorSet;
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        FD_SET(Sock(socket), &writeSet);
        FD_SET(Sock(socket), &errorSet);
        timeval wait = Timeval(timeoutMs);
        if (select(0, nullptr, &writeSet, &errorSet, &wait) <= 0) return std::nullopt;
        if (FD_ISSET(Sock(socket), &writeSet)) return 0;
        int error = 0;
        int length = sizeof error;
        getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        // The connect has failed at this point, so a zero from SO_ERROR must not be passed on: 0
        // would tell the caller that it is connected. Refused (10061) stands in.
        return error != 0 ? error : WSAECONNREFUSED;
    }

    // select() cannot wait for a closing peer alone: `watchReadable` is ignored.
    bool WaitReadable(Native socket, int timeoutMs, bool /*watchReadable*/) override {
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(Sock(socket), &readSet);
        timeval wait = Timeval(timeoutMs);
        // A closed peer makes the socket readable too; only a following receive, which then
        // returns 0, tells that from waiting bytes.
        return select(0, &readSet, nullptr, nullptr, &wait) > 0;
    }

    void WaitWritable(Native socket, int timeoutMs) override {
        fd_set writeSet;
        FD_ZERO(&writeSet);
        FD_SET(Sock(socket), &writeSet);
        timeval wait = Timeval(timeoutMs);
        select(0, nullptr, &writeSet, nullptr, &wait);
    }

    std::size_t BytesWaiting(Native socket) override {
        u_long waiting = 0;
        if (ioctlsocket(Sock(socket), FIONREAD, &waiting) != 0) return 0;
        return static_cast<std::size_t>(waiting);
    }

    IoResult Receive(Native socket, std::span<std::uint8_t> buffer, bool peek) override {
        return Result(recv(Sock(socket), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                           peek ? MSG_PEEK : 0));
    }

    IoResult Send(Native socket, std::span<const std::uint8_t> data) override {
        return Result(send(Sock(socket), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0));
    }

    void Shutdown(Native socket) override { shutdown(Sock(socket), SD_BOTH); }

    void CloseSocket(Native socket) override { closesocket(Sock(socket)); }

private:
    bool started_ = false;
};

}  // namespace

std::unique_ptr<SystemCalls> CreateSystemCalls() { return std::make_unique<WinCalls>(); }

// Runs in a thread of its own that may outlive the WinCalls object, so it holds its own Winsock
// startup. WSAStartup returns its error code directly, and a failed one needs no cleanup.
int SystemLookUp(const std::string& name, std::uint32_t& address) {
    WSADATA data{};
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) return started;
    const int error = LookUpIpv4(name, address);
    WSACleanup();
    return error;
}

bool StartDetached(const std::function<void()>& work) {
    HMODULE module = nullptr;
    // Without the flag that leaves the count unchanged, this call adds a reference to the module
    // containing RunDetachedWork, which keeps it loaded until that thread releases it.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunDetachedWork),
                            &module)) {
        return false;
    }
    auto* job = new DetachedWork{work, module};
    const HANDLE thread = CreateThread(nullptr, 0, RunDetachedWork, job, 0, nullptr);
    // Once the thread runs, it owns the job and the module reference; if it never started, both
    // are released here.
    if (thread == nullptr) {
        delete job;
        FreeLibrary(module);
        return false;
    }
    // Closes only the handle; the thread runs on.
    CloseHandle(thread);
    return true;
}

}  // namespace corvane::platform::tcp
