// BSD sockets implementation of TcpClientSocket.
#include "platform/net/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/net/socket_errors.h"

namespace corvane::platform {
namespace {

// How long a send waits for room in a full send buffer before it gives up.
constexpr int kSendWaitMs = 5000;

class PosixTcpClientSocket final : public TcpClientSocket {
public:
    ~PosixTcpClientSocket() override { Close(); }

    void Open(const std::string& hostName, const std::string& address, int port) override {
        Close();
        pending_.clear();

        // A port outside 1 to 65535 would otherwise be cut to 16 bits and
        // reach some other port.
        if (port < 1 || port > 65535) {
            pending_.push_back(Error(SocketErrorKind::kConnect, kWsaEaddrnotavail));
            return;
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        if (!hostName.empty()) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
            if (rc != 0 || found == nullptr) {
                pending_.push_back(Error(SocketErrorKind::kLookup, ToWindowsLookupError(rc)));
                if (found != nullptr) ::freeaddrinfo(found);
                return;
            }
            target.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            ::freeaddrinfo(found);
        } else if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
            // Not a dotted address: nothing to connect to.
            pending_.push_back(Error(SocketErrorKind::kLookup, kWsaHostNotFound));
            return;
        }

        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            pending_.push_back(Error(SocketErrorKind::kConnect, LastSocketError()));
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(fdMutex_);
            fd_ = fd;
        }
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            state_ = State::kConnected;
            connected_ = true;
            pending_.push_back(TcpClientEvent{TcpClientEvent::Type::kConnected});
        } else if (errno == EINPROGRESS) {
            state_ = State::kConnecting;
        } else {
            pending_.push_back(Error(SocketErrorKind::kConnect, LastSocketError()));
            Close();
        }
    }

    std::vector<TcpClientEvent> WaitEvents(int timeoutMs, bool watchReadable) override {
        std::vector<TcpClientEvent> events = std::move(pending_);
        pending_.clear();
        if (!events.empty()) return events;
        if (state_ == State::kIdle) {
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return events;
        }
        short watch = POLLIN;
        if (state_ == State::kConnecting) watch = POLLOUT;
#ifdef POLLRDHUP
        else if (!watchReadable) watch = POLLRDHUP;  // errors and hang-ups are always reported
#endif
        pollfd pfd{fd_, watch, 0};
        const int ready = ::poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (ready <= 0) return events;

        if (state_ == State::kConnecting) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                state_ = State::kConnected;
                connected_ = true;
                events.push_back(TcpClientEvent{TcpClientEvent::Type::kConnected});
            } else {
                events.push_back(Error(SocketErrorKind::kConnect, ToWindowsSocketError(error)));
                Close();
            }
            return events;
        }

        if (BytesWaiting() > 0) {
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kReadable});
            return events;
        }
        // Readable with nothing to read: the peer closed, or the connection failed.
        std::uint8_t probe = 0;
        const ssize_t peeked = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kReadable});
        } else if (peeked == 0) {
            EndConnection();
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kDisconnected});
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int code = LastSocketError();
            EndConnection();
            events.push_back(Error(SocketErrorKind::kDisconnect, code));
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kDisconnected});
        }
        return events;
    }

    bool Connected() const override { return connected_; }

    std::size_t BytesWaiting() override {
        if (fd_ < 0) return 0;
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
        return static_cast<std::size_t>(waiting);
    }

    std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        if (fd_ < 0) {
            error = kWsaEnotconn;
            return -1;
        }
        if (buffer.empty()) return 0;
        ssize_t got;
        do {
            got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        error = LastSocketError();
        return -1;
    }

    std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        std::unique_lock lock(fdMutex_, std::try_to_lock);
        if (!lock.owns_lock() || fd_ < 0 || !connected_) return 0;
        return Receive(buffer, error);
    }

    std::size_t Send(std::span<const std::uint8_t> data, int& error) override {
        error = 0;
        std::lock_guard lock(fdMutex_);
        if (fd_ < 0 || !connected_) {
            error = kWsaEnotconn;
            return 0;
        }
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                std::chrono::steady_clock::now() < deadline) {
                pollfd pfd{fd_, POLLOUT, 0};
                ::poll(&pfd, 1, 50);
                continue;
            }
            error = n < 0 ? LastSocketError() : kWsaEnotconn;
            break;
        }
        return sent;
    }

    void Shutdown() override {
        std::lock_guard lock(fdMutex_);
        connected_ = false;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

    void Close() override {
        std::lock_guard lock(fdMutex_);
        connected_ = false;
        state_ = State::kIdle;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    enum class State { kIdle, kConnecting, kConnected };

    static TcpClientEvent Error(SocketErrorKind kind, int code) {
        return TcpClientEvent{TcpClientEvent::Type::kError, kind, code};
    }

    // The peer is gone: stop watching the socket, keep it until Close.
    void EndConnection() {
        connected_ = false;
        state_ = State::kIdle;
    }

    std::mutex fdMutex_;           // Send/TryReceive/Shutdown against Close
    int fd_ = -1;                  // written by the owner thread under fdMutex_
    State state_ = State::kIdle;   // owner thread only
    std::atomic<bool> connected_{false};
    std::vector<TcpClientEvent> pending_;  // owner thread only
};

}  // namespace

std::unique_ptr<TcpClientSocket> CreateTcpClientSocket() {
    return std::make_unique<PosixTcpClientSocket>();
}

}  // namespace corvane::platform
