// BSD sockets implementation of SocketApi (Linux and other POSIX systems).
#include "platform/net/ipv4_native.h"
#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane::platform {
namespace {

// Undoes the widening of SocketHandle. A descriptor from CreateUdp or CreateTcp began as an int,
// so nothing is lost, and kInvalidSocket becomes -1 again.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// Keeps no state between calls: each one acts on the handle it is given, so the caller owns the
// handles and has to Close them.
class PosixSocketApi final : public SocketApi {
public:
    bool Startup() override { return true; }
    void Cleanup() override {}

    std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return std::nullopt;
        }
        std::vector<std::uint32_t> addresses;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // getifaddrs gives one entry per address, so an interface with two IPv4 addresses
            // appears twice, and its IPv6 entries are skipped here. An interface without an
            // address has a null ifa_addr, which must be tested before the family is read.
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
            if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            addresses.push_back(ntohl(in->sin_addr.s_addr));
        }
        freeifaddrs(list);
        // An empty list means the interfaces were read and none qualified; only a failed
        // getifaddrs gives nothing.
        return addresses;
    }

    std::optional<std::vector<Ipv4Network>> LocalIpv4Networks() override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return std::nullopt;
        std::vector<Ipv4Network> networks;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
            if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // ifa_netmask may be null. The cast keeps it null, and the address then counts as a
            // network of its own (/32).
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            networks.push_back({Ipv4(ntohl(in->sin_addr.s_addr)),
                                mask != nullptr ? Ipv4(ntohl(mask->sin_addr.s_addr)) : PrefixMask(32)});
        }
        freeifaddrs(list);
        return networks;
    }

    SocketHandle CreateUdp() override {
        // Setting close-on-exec at creation leaves no moment in which another thread could fork
        // and exec a child that inherits the descriptor.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fd < 0 ? kInvalidSocket : fd;
    }

    SocketHandle CreateTcp() override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd < 0 ? kInvalidSocket : fd;
    }

    bool Bind(SocketHandle socket, Ipv4Endpoint local) override {
        const sockaddr_in addr = ToSockaddr(local);
        // Port 0 lets the system pick a free port, which LocalEndpoint then reports.
        return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }

    bool EnableBroadcast(SocketHandle socket) override {
        const int on = 1;
        return ::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    }

    bool SetReceiveBuffer(SocketHandle socket, int bytes) override {
        return ::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
    }

    bool SetNonBlocking(SocketHandle socket) override {
        // F_SETFL replaces all the status flags, so the present ones are read first and O_NONBLOCK
        // is added to them.
        const int flags = ::fcntl(Fd(socket), F_GETFL, 0);
        return flags >= 0 && ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
    }

    bool Listen(SocketHandle socket, int backlog) override {
        return ::listen(Fd(socket), backlog) == 0;
    }

    void Close(SocketHandle socket) override {
        // Closing kInvalidSocket does nothing, so a caller can close the result of a failed
        // create.
        if (socket != kInvalidSocket) ::close(Fd(socket));
    }

    std::optional<Ipv4Endpoint> LocalEndpoint(SocketHandle socket) override {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
            addr.sin_family != AF_INET) {
            return std::nullopt;
        }
        return FromSockaddr(addr);
    }

    bool SendTo(SocketHandle socket, std::span<const std::uint8_t> data,
                Ipv4Endpoint destination) override {
        const sockaddr_in addr = ToSockaddr(destination);
        // MSG_NOSIGNAL turns a broken stream connection into an EPIPE error instead of a SIGPIPE,
        // which would end the process by default.
        const ssize_t sent = ::sendto(Fd(socket), data.data(), data.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        // An error gives -1, which matches no length, while an empty datagram gives 0 and counts
        // as sent.
        return sent == static_cast<ssize_t>(data.size());
    }

    SendResult Send(SocketHandle socket, std::span<const std::uint8_t> data, Ipv4Endpoint destination) override {
        if (SendTo(socket, data, destination)) return SendResult::kSent;
        // errno still holds sendto's error, because SendTo only compares the result afterwards. A
        // call added there after sendto could overwrite it and change the choice made here.
        switch (errno) {
            case ENETUNREACH:
            case EHOSTUNREACH:
            case ENETDOWN:
            case EHOSTDOWN:
            case EACCES:
            case EPERM:
            case EADDRNOTAVAIL:
                return SendResult::kUnreachable;
            // Every other error counts as passing, among them EAGAIN and ENOBUFS, which a full
            // queue gives.
            default:
                return SendResult::kBusy;
        }
    }

    std::optional<std::size_t> ReceiveFrom(SocketHandle socket, std::span<std::uint8_t> buffer,
                                           Ipv4Endpoint& source) override {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        // MSG_TRUNC makes Linux report the datagram's real length, so that a
        // datagram longer than the buffer is refused as Winsock refuses it.
        const ssize_t received =
            ::recvfrom(Fd(socket), buffer.data(), buffer.size(), MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&addr), &length);
        // An empty queue ends up here as EAGAIN only on a non-blocking socket; a blocking one
        // waits inside recvfrom.
        if (received < 0) return std::nullopt;
        if (addr.sin_family == AF_INET) source = FromSockaddr(addr);
        // With a 1024-byte buffer, a 1500-byte datagram gives 1500 here and is refused, although
        // its first 1024 bytes are already in `buffer` and `source` may have been set. Callers
        // should use both only when a length is returned.
        if (static_cast<std::size_t>(received) > buffer.size()) return std::nullopt;
        return static_cast<std::size_t>(received);
    }

    bool WaitReadable(std::span<const SocketHandle> sockets, int timeoutMs) override {
        std::vector<pollfd> fds;
        fds.reserve(sockets.size());
        // poll skips negative descriptors, so a kInvalidSocket in the set is never reported as
        // ready.
        for (const SocketHandle s : sockets) fds.push_back(pollfd{Fd(s), POLLIN, 0});
        int ready;
        do {
            // poll takes a negative timeout as no limit at all, so it is raised to 0, a check
            // without waiting. With no sockets poll simply sleeps, and a wait cut short by a
            // signal is started again.
            ready = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
        } while (ready < 0 && errno == EINTR);
        // poll also counts sockets with an error or a hang-up, so true can mean that the next
        // receive fails rather than that data is there.
        return ready > 0;
    }
};

}  // namespace

std::unique_ptr<SocketApi> CreateSystemSocketApi() { return std::make_unique<PosixSocketApi>(); }

}  // namespace corvane::platform
