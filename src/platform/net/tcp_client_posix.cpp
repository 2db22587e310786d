// The TCP client's system calls on BSD sockets, waiting with poll().
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/net/ipv4_native.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tcp_client_calls.h"

namespace corvane::platform::tcp {
namespace {

int Fd(Native socket) { return static_cast<int>(socket); }

// poll() on one descriptor: true when any of `events` (or an error or a
// hang-up) is reported.
bool PollOne(Native socket, short events, int timeoutMs) {
    pollfd pfd{Fd(socket), events, 0};
    return ::poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

IoResult Failed() { return IoResult{-1, LastSocketError()}; }

// glibc does not unload a shared object while a thread still has one of its
// thread_local destructors to run, so a detached thread that touches this
// object keeps its library mapped until the thread has ended.
struct KeepLoaded {
    KeepLoaded() = default;
    ~KeepLoaded() {}  // not trivial, on purpose: that is what registers it
    KeepLoaded(const KeepLoaded&) = delete;
    KeepLoaded& operator=(const KeepLoaded&) = delete;
    void Hold() {}
};
thread_local KeepLoaded tKeepLoaded;

class PosixCalls final : public SystemCalls {
public:
    // The waker is a pipe: Wake writes a byte, a wait drains what is there.
    // Without one (no descriptors left) the waits stay short.
    PosixCalls() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead_ = fds[0];
            wakeWrite_ = fds[1];
        }
    }
    ~PosixCalls() override {
        if (wakeRead_ >= 0) ::close(wakeRead_);
        if (wakeWrite_ >= 0) ::close(wakeWrite_);
    }
    PosixCalls(const PosixCalls&) = delete;
    PosixCalls& operator=(const PosixCalls&) = delete;

    bool CanWake() const override { return wakeRead_ >= 0; }

    void Wake() override {
        if (wakeWrite_ < 0) return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);  // a full pipe is awake already
    }

    Native OpenSocket(int& error) override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error = LastSocketError();
            return kNoSocket;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    ConnectStart Connect(Native socket, Ipv4Endpoint endpoint, int& error) override {
        const sockaddr_in target = ToSockaddr(endpoint);
        int rc;
        do {
            rc = ::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) return ConnectStart::kConnected;
        if (errno == EINPROGRESS) return ConnectStart::kInProgress;
        error = LastSocketError();
        return ConnectStart::kFailed;
    }

    std::optional<int> WaitConnected(Native socket, int timeoutMs) override {
        if (!PollOne(socket, POLLOUT, timeoutMs)) return std::nullopt;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length);
        return error == 0 ? 0 : ToWindowsSocketError(error);
    }

    bool WaitReadable(Native socket, int timeoutMs, bool watchReadable) override {
        short watch = POLLIN;
#ifdef POLLRDHUP
        if (!watchReadable) watch = POLLRDHUP;  // errors and hang-ups are always reported
#else
        (void)watchReadable;
#endif
        if (wakeRead_ < 0) return PollOne(socket, watch, timeoutMs);
        pollfd fds[2] = {{Fd(socket), watch, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs < 0 ? 0 : timeoutMs) <= 0) return false;
        if (fds[1].revents != 0) {
            char drained[64];
            while (::read(wakeRead_, drained, sizeof drained) > 0) {
            }
        }
        return fds[0].revents != 0;
    }

    void WaitWritable(Native socket, int timeoutMs) override { PollOne(socket, POLLOUT, timeoutMs); }

    std::size_t BytesWaiting(Native socket) override {
        int waiting = 0;
        if (::ioctl(Fd(socket), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
        return static_cast<std::size_t>(waiting);
    }

    IoResult Receive(Native socket, std::span<std::uint8_t> buffer, bool peek) override {
        ssize_t got;
        do {
            got = ::recv(Fd(socket), buffer.data(), buffer.size(), MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        } while (got < 0 && errno == EINTR);
        return got >= 0 ? IoResult{got, 0} : Failed();
    }

    IoResult Send(Native socket, std::span<const std::uint8_t> data) override {
        ssize_t sent;
        do {
            sent = ::send(Fd(socket), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        return sent >= 0 ? IoResult{sent, 0} : Failed();
    }

    void Shutdown(Native socket) override { ::shutdown(Fd(socket), SHUT_RDWR); }

    void CloseSocket(Native socket) override { ::close(Fd(socket)); }

private:
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace

std::unique_ptr<SystemCalls> CreateSystemCalls() { return std::make_unique<PosixCalls>(); }

int SystemLookUp(const std::string& name, std::uint32_t& address) { return LookUpIpv4(name, address); }

bool StartDetached(const std::function<void()>& work) {
    try {
        std::thread([work] {
            tKeepLoaded.Hold();
            work();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace corvane::platform::tcp
