#include "transport/loopback_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace corvane::transport::testing {
namespace {

// Upper bound for each wait on the peer, so a missing event fails a test instead of hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(10);

// The few socket calls that BSD sockets and Winsock spell differently.
#ifdef _WIN32
using PollEntry = WSAPOLLFD;
using SocketLength = int;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;

SOCKET Native(std::intptr_t fd) { return static_cast<SOCKET>(fd); }
// INVALID_SOCKET becomes -1, so callers can test for a negative value on both platforms.
std::intptr_t Wrap(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket); }

std::intptr_t NewStreamSocket() {
    // Winsock must be started before the first socket call; the static runs this once and keeps
    // the outcome.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    return Wrap(::socket(AF_INET, SOCK_STREAM, 0));
}
std::intptr_t AcceptFrom(std::intptr_t fd) { return Wrap(::accept(Native(fd), nullptr, nullptr)); }
void CloseSocket(std::intptr_t fd) { ::closesocket(Native(fd)); }
int PollSockets(std::vector<PollEntry>& fds, int timeoutMs) {
    return ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
}
#else
using PollEntry = pollfd;
using SocketLength = socklen_t;
constexpr int kShutBoth = SHUT_RDWR;
// Sending to a connection the client has closed then returns an error instead of raising SIGPIPE,
// which would end the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;

int Native(std::intptr_t fd) { return static_cast<int>(fd); }

std::intptr_t NewStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
std::intptr_t AcceptFrom(std::intptr_t fd) { return ::accept4(Native(fd), nullptr, nullptr, SOCK_CLOEXEC); }
void CloseSocket(std::intptr_t fd) { ::close(Native(fd)); }
int PollSockets(std::vector<PollEntry>& fds, int timeoutMs) { return ::poll(fds.data(), fds.size(), timeoutMs); }
#endif

// Port 0 lets the system choose a free port, and getsockname reads back which one it was.
std::uint16_t BindLoopback(std::intptr_t fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(Native(fd), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    SocketLength length = sizeof addr;
    ::getsockname(Native(fd), reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

}  // namespace

// The socket is listening before the thread starts, so a client may connect as soon as the
// constructor returns; the backlog holds it until Run accepts.
LoopbackPeer::LoopbackPeer(Responder responder) : responder_(std::move(responder)) {
    listenFd_ = NewStreamSocket();
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    port_ = BindLoopback(listenFd_);
    if (::listen(Native(listenFd_), 8) != 0) throw std::runtime_error("listen failed");
    thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined without the lock, because Run needs the mutex to see `stop_`.
    thread_.join();
    for (Connection& c : connections_) {
        if (c.fd >= 0) CloseSocket(c.fd);
    }
    CloseSocket(listenFd_);
}

void LoopbackPeer::Run() {
    for (;;) {
        // Entry 0 is the listener, and entry k belongs to connection indexes[k - 1]. With
        // connection 0 closed and 1 open, fds[1] is connection 1.
        std::vector<PollEntry> fds{{Native(listenFd_), POLLIN, 0}};
        std::vector<std::size_t> indexes;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i].fd >= 0 && !connections_[i].clientClosed) {
                    fds.push_back({Native(connections_[i].fd), POLLIN, 0});
                    indexes.push_back(i);
                }
            }
        }
        // The short timeout lets the loop notice `stop_` and rebuild its list even when no socket
        // is active.
        if (PollSockets(fds, 10) <= 0) continue;

        if ((fds[0].revents & POLLIN) != 0) {
            const std::intptr_t fd = AcceptFrom(listenFd_);
            if (fd >= 0) {
                // Without Nagle's delay, small sends leave at once instead of being merged while
                // an acknowledgement is outstanding.
                const int one = 1;
                ::setsockopt(Native(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
                std::lock_guard lock(mutex_);
                connections_.push_back(Connection{fd, {}, false});
                changed_.notify_all();
            }
        }
        for (std::size_t k = 1; k < fds.size(); ++k) {
            // Hang-ups and errors also set revents; recv then reports them.
            if (fds[k].revents == 0) continue;
            const std::size_t index = indexes[k - 1];
            std::uint8_t buffer[4096];
            const auto got = ::recv(fds[k].fd, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
            std::vector<std::uint8_t> snapshot;
            {
                std::lock_guard lock(mutex_);
                Connection& c = connections_[index];
                if (got <= 0) {
                    // End of stream and errors both take the socket out of the next poll list;
                    // otherwise it would stay ready and keep the loop spinning.
                    c.clientClosed = true;
                } else {
                    c.received.insert(c.received.end(), buffer, buffer + got);
                    snapshot = c.received;
                }
                changed_.notify_all();
            }
            // Called without the lock, since a responder that calls Send takes the mutex again. It
            // gets all bytes so far, not just the new ones: "ab", then "abc" after a "c". It runs
            // on the polling thread, so a slow responder holds up every connection.
            if (got > 0 && responder_) responder_(*this, index, snapshot);
        }
    }
}

bool LoopbackPeer::WaitForConnections(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return connections_.size() >= count; });
}

// On a timeout this returns whatever has arrived, and it may also return more than `count` bytes.
std::vector<std::uint8_t> LoopbackPeer::WaitForBytes(std::size_t connection, std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWaitLimit, [&] {
        return connections_.size() > connection && connections_[connection].received.size() >= count;
    });
    return connections_.size() > connection ? connections_[connection].received : std::vector<std::uint8_t>{};
}

// Also true after the peer's own Close, which sets the same flag.
bool LoopbackPeer::WaitForClientClose(std::size_t connection) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] {
        return connections_.size() > connection && connections_[connection].clientClosed;
    });
}

std::vector<std::uint8_t> LoopbackPeer::Received(std::size_t connection) {
    std::lock_guard lock(mutex_);
    return connections_.size() > connection ? connections_[connection].received : std::vector<std::uint8_t>{};
}

std::size_t LoopbackPeer::Accepted() {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

LoopbackPeer::NativeSocket LoopbackPeer::Fd(std::size_t connection) {
    std::lock_guard lock(mutex_);
    return connections_.size() > connection ? connections_[connection].fd : -1;
}

// Loops because send may take only part of the data. No lock is held meanwhile, so Close on
// another thread can end a blocked send. An unknown connection or a failed send drops the rest
// silently.
void LoopbackPeer::Send(std::size_t connection, std::span<const std::uint8_t> bytes) {
    const NativeSocket fd = Fd(connection);
    std::size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        const auto n = ::send(Native(fd), reinterpret_cast<const char*>(bytes.data()) + sent,
                              static_cast<int>(bytes.size() - sent), kSendFlags);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

void LoopbackPeer::Send(std::size_t connection, std::string_view text) {
    Send(connection, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void LoopbackPeer::SendByteByByte(std::size_t connection, std::span<const std::uint8_t> bytes, int pauseMs) {
    for (const std::uint8_t b : bytes) {
        // The pause comes before each byte, the first included: 3 bytes at 20 ms take at least 60
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        Send(connection, std::span(&b, 1));
    }
}

// Shuts the connection down but keeps the descriptor, as Run or a Send may still be using it and
// the system could give its number to another socket.
void LoopbackPeer::Close(std::size_t connection) {
    std::lock_guard lock(mutex_);
    if (connections_.size() > connection && connections_[connection].fd >= 0) {
        ::shutdown(Native(connections_[connection].fd), kShutBoth);
        connections_[connection].clientClosed = true;  // no longer watched
    }
}

// Bound but never listening, so connections to the port are refused, while holding the socket
// keeps the port from being handed to someone else.
RefusingPort::RefusingPort() {
    fd_ = NewStreamSocket();
    if (fd_ < 0) throw std::runtime_error("socket failed");
    port_ = BindLoopback(fd_);
}

RefusingPort::~RefusingPort() { CloseSocket(fd_); }

}  // namespace corvane::transport::testing
