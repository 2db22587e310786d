// Winsock implementation of TcpClientSocket. select() rather than WSAPoll,
// because older WSAPoll versions do not report a refused connect.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/net/tcp_client.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/net/socket_errors.h"

namespace corvane::platform {
namespace {

constexpr int kSendWaitMs = 5000;

class WinTcpClientSocket final : public TcpClientSocket {
public:
    WinTcpClientSocket() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }

    ~WinTcpClientSocket() override {
        Close();
        if (started_) WSACleanup();
    }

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
        target.sin_port = htons(static_cast<u_short>(port));
        if (!hostName.empty()) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int rc = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
            if (rc != 0 || found == nullptr) {
                pending_.push_back(Error(SocketErrorKind::kLookup,
                                         rc != 0 ? ToWindowsLookupError(rc) : kWsaHostNotFound));
                if (found != nullptr) freeaddrinfo(found);
                return;
            }
            target.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
        } else if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
            pending_.push_back(Error(SocketErrorKind::kLookup, kWsaHostNotFound));
            return;
        }

        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            pending_.push_back(Error(SocketErrorKind::kConnect, WSAGetLastError()));
            return;
        }
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        {
            std::lock_guard lock(socketMutex_);
            socket_ = s;
        }
        if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            state_ = State::kConnected;
            connected_ = true;
            pending_.push_back(TcpClientEvent{TcpClientEvent::Type::kConnected});
            return;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) {
            state_ = State::kConnecting;
        } else {
            pending_.push_back(Error(SocketErrorKind::kConnect, error));
            Close();
        }
    }

    std::vector<TcpClientEvent> WaitEvents(int timeoutMs, bool /*watchReadable*/) override {
        std::vector<TcpClientEvent> events = std::move(pending_);
        pending_.clear();
        if (!events.empty()) return events;
        if (state_ == State::kIdle) {
            if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
            return events;
        }
        fd_set readSet;
        fd_set writeSet;
        fd_set errorSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        if (state_ == State::kConnecting) {
            FD_SET(socket_, &writeSet);
            FD_SET(socket_, &errorSet);
        } else {
            FD_SET(socket_, &readSet);
        }
        timeval wait{};
        wait.tv_sec = timeoutMs / 1000;
        wait.tv_usec = (timeoutMs % 1000) * 1000;
        const int ready = select(0, &readSet, &writeSet, &errorSet, &wait);
        if (ready <= 0) return events;

        if (state_ == State::kConnecting) {
            if (FD_ISSET(socket_, &writeSet)) {
                state_ = State::kConnected;
                connected_ = true;
                events.push_back(TcpClientEvent{TcpClientEvent::Type::kConnected});
            } else {
                int error = 0;
                int length = sizeof error;
                getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                events.push_back(Error(SocketErrorKind::kConnect, error != 0 ? error : WSAECONNREFUSED));
                Close();
            }
            return events;
        }

        if (BytesWaiting() > 0) {
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kReadable});
            return events;
        }
        char probe = 0;
        const int peeked = recv(socket_, &probe, 1, MSG_PEEK);
        if (peeked > 0) {
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kReadable});
        } else if (peeked == 0) {
            EndConnection();
            events.push_back(TcpClientEvent{TcpClientEvent::Type::kDisconnected});
        } else {
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
                EndConnection();
                events.push_back(Error(SocketErrorKind::kDisconnect, error));
                events.push_back(TcpClientEvent{TcpClientEvent::Type::kDisconnected});
            }
        }
        return events;
    }

    bool Connected() const override { return connected_; }

    std::size_t BytesWaiting() override {
        if (socket_ == INVALID_SOCKET) return 0;
        u_long waiting = 0;
        if (ioctlsocket(socket_, FIONREAD, &waiting) != 0) return 0;
        return static_cast<std::size_t>(waiting);
    }

    std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        if (socket_ == INVALID_SOCKET) {
            error = WSAENOTCONN;
            return -1;
        }
        if (buffer.empty()) return 0;
        const int got = recv(socket_, reinterpret_cast<char*>(buffer.data()),
                             static_cast<int>(buffer.size()), 0);
        if (got >= 0) return got;
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            error = 0;
            return 0;
        }
        return -1;
    }

    std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        std::unique_lock lock(socketMutex_, std::try_to_lock);
        if (!lock.owns_lock() || socket_ == INVALID_SOCKET || !connected_) return 0;
        return Receive(buffer, error);
    }

    std::size_t Send(std::span<const std::uint8_t> data, int& error) override {
        error = 0;
        std::lock_guard lock(socketMutex_);
        if (socket_ == INVALID_SOCKET || !connected_) {
            error = WSAENOTCONN;
            return 0;
        }
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
        while (sent < data.size()) {
            const int n = send(socket_, reinterpret_cast<const char*>(data.data() + sent),
                               static_cast<int>(data.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            const int code = n < 0 ? WSAGetLastError() : WSAENOTCONN;
            if (code == WSAEWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
                fd_set writeSet;
                FD_ZERO(&writeSet);
                FD_SET(socket_, &writeSet);
                timeval wait{0, 50000};
                select(0, nullptr, &writeSet, nullptr, &wait);
                continue;
            }
            error = code;
            break;
        }
        return sent;
    }

    void Shutdown() override {
        std::lock_guard lock(socketMutex_);
        connected_ = false;
        if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
    }

    void Close() override {
        std::lock_guard lock(socketMutex_);
        connected_ = false;
        state_ = State::kIdle;
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }

private:
    enum class State { kIdle, kConnecting, kConnected };

    static TcpClientEvent Error(SocketErrorKind kind, int code) {
        return TcpClientEvent{TcpClientEvent::Type::kError, kind, code};
    }

    void EndConnection() {
        connected_ = false;
        state_ = State::kIdle;
    }

    bool started_ = false;
    std::mutex socketMutex_;
    SOCKET socket_ = INVALID_SOCKET;
    State state_ = State::kIdle;
    std::atomic<bool> connected_{false};
    std::vector<TcpClientEvent> pending_;
};

}  // namespace

std::unique_ptr<TcpClientSocket> CreateTcpClientSocket() {
    return std::make_unique<WinTcpClientSocket>();
}

}  // namespace corvane::platform
