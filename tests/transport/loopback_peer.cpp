#include "transport/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace corvane::transport::testing {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(10);

std::uint16_t BindLoopback(int fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

}  // namespace

LoopbackPeer::LoopbackPeer(Responder responder) : responder_(std::move(responder)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    port_ = BindLoopback(listenFd_);
    if (::listen(listenFd_, 8) != 0) throw std::runtime_error("listen failed");
    thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    for (Connection& c : connections_) {
        if (c.fd >= 0) ::close(c.fd);
    }
    ::close(listenFd_);
}

void LoopbackPeer::Run() {
    for (;;) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        std::vector<std::size_t> indexes;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i].fd >= 0 && !connections_[i].clientClosed) {
                    fds.push_back({connections_[i].fd, POLLIN, 0});
                    indexes.push_back(i);
                }
            }
        }
        if (::poll(fds.data(), fds.size(), 10) <= 0) continue;

        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard lock(mutex_);
                connections_.push_back(Connection{fd, {}, false});
                changed_.notify_all();
            }
        }
        for (std::size_t k = 1; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t index = indexes[k - 1];
            std::uint8_t buffer[4096];
            const ssize_t got = ::recv(fds[k].fd, buffer, sizeof buffer, 0);
            std::vector<std::uint8_t> snapshot;
            {
                std::lock_guard lock(mutex_);
                Connection& c = connections_[index];
                if (got <= 0) {
                    c.clientClosed = true;
                } else {
                    c.received.insert(c.received.end(), buffer, buffer + got);
                    snapshot = c.received;
                }
                changed_.notify_all();
            }
            if (got > 0 && responder_) responder_(*this, index, snapshot);
        }
    }
}

bool LoopbackPeer::WaitForConnections(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return connections_.size() >= count; });
}

std::vector<std::uint8_t> LoopbackPeer::WaitForBytes(std::size_t connection, std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWaitLimit, [&] {
        return connections_.size() > connection && connections_[connection].received.size() >= count;
    });
    return connections_.size() > connection ? connections_[connection].received : std::vector<std::uint8_t>{};
}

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

int LoopbackPeer::Fd(std::size_t connection) {
    std::lock_guard lock(mutex_);
    return connections_.size() > connection ? connections_[connection].fd : -1;
}

void LoopbackPeer::Send(std::size_t connection, std::span<const std::uint8_t> bytes) {
    const int fd = Fd(connection);
    std::size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

void LoopbackPeer::Send(std::size_t connection, std::string_view text) {
    Send(connection, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void LoopbackPeer::SendByteByByte(std::size_t connection, std::span<const std::uint8_t> bytes, int pauseMs) {
    for (const std::uint8_t b : bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        Send(connection, std::span(&b, 1));
    }
}

void LoopbackPeer::Close(std::size_t connection) {
    std::lock_guard lock(mutex_);
    if (connections_.size() > connection && connections_[connection].fd >= 0) {
        ::shutdown(connections_[connection].fd, SHUT_RDWR);
        connections_[connection].clientClosed = true;  // no longer watched
    }
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    port_ = BindLoopback(fd_);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace corvane::transport::testing
