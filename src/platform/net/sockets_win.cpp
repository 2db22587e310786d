// Winsock 2.2 implementation of SocketApi.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// In this order: Winsock before windows.h, the adapters' list after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include "platform/net/ipv4_native.h"
#include "platform/net/sockets.h"

#include <vector>

namespace corvane::platform {
namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// INVALID_SOCKET is an unsigned value. It is translated here so that callers compare with
// kInvalidSocket alone, as on POSIX.
SocketHandle Wrap(SOCKET socket) {
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

// Keeps no state of its own, but Winsock keeps some for the process: the socket calls fail until
// Startup has succeeded. Handles belong to the caller, who closes them before Cleanup.
class WinSocketApi final : public SocketApi {
public:
    bool Startup() override {
        WSADATA data{};
        // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before
        // Winsock has started.
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }

    // Winsock counts successful starts, so each successful Startup needs one Cleanup, and the last
    // one ends Winsock for the process.
    void Cleanup() override { WSACleanup(); }

    // The addresses of the adapters that are up, in the adapters' order: on
    // Windows the local host's own name resolves to exactly these. Asking
    // the adapters rather than the resolver also holds where the name
    // resolves otherwise (Wine asks the hosts file, which may give only
    // 127.0.1.1). The name's addresses remain for a system whose adapters
    // cannot be listed. Loopback addresses are left out either way.
    std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() override {
        // This tests whether the adapters could be listed, not whether they had addresses. An
        // empty list is an answer and is returned as such; only a failure leads to the host name.
        if (const auto networks = LocalIpv4Networks()) {
            std::vector<std::uint32_t> addresses;
            for (const Ipv4Network& network : *networks) addresses.push_back(network.address.Value());
            return addresses;
        }
        return HostNameAddresses();
    }

    // The adapters' own list: each address with the prefix length of its
    // network (the host name's addresses carry no mask).
    std::optional<std::vector<Ipv4Network>> LocalIpv4Networks() override {
        // GetAdaptersAddresses reads `size` as the room offered and, when that is too small,
        // writes back the room needed. If 20000 bytes are needed, the first attempt with 16384
        // overflows and sets `size` to 20000, and the second resizes to that. The list can grow
        // between two calls, hence more than one retry, with four attempts as the limit.
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        // Starting with the overflow code lets the loop make its first attempt.
        ULONG result = ERROR_BUFFER_OVERFLOW;
        for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.resize(size);
            result = GetAdaptersAddresses(AF_INET,
                                          GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                          nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        // No data means that no addresses matched, which is an empty result and not a failure, so
        // LocalIpv4Addresses does not turn to the host name.
        if (result == ERROR_NO_DATA) return std::vector<Ipv4Network>{};
        // A list that still overflows after the fourth attempt ends here too.
        if (result != NO_ERROR) return std::nullopt;
        std::vector<Ipv4Network> networks;
        // The records and the addresses they point to lie inside `buffer`, so it must neither be
        // resized nor go away during this walk.
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
             adapter = adapter->Next) {
            if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
            for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
                const SOCKADDR* address = unicast->Address.lpSockaddr;
                if (address == nullptr || address->sa_family != AF_INET) continue;
                const auto* in = reinterpret_cast<const sockaddr_in*>(address);
                const Ipv4 ip(ntohl(in->sin_addr.s_addr));
                // The test above drops the loopback adapter by its type; this one drops a
                // 127.x.x.x address set on any other adapter.
                if (ip.IsLoopback()) continue;
                // Windows gives a prefix length instead of a mask: 24 stands for 255.255.255.0.
                networks.push_back({ip, PrefixMask(unicast->OnLinkPrefixLength)});
            }
        }
        return networks;
    }

    SocketHandle CreateUdp() override { return Wrap(::socket(AF_INET, SOCK_DGRAM, 0)); }
    SocketHandle CreateTcp() override { return Wrap(::socket(AF_INET, SOCK_STREAM, 0)); }

    bool Bind(SocketHandle socket, Ipv4Endpoint local) override {
        const sockaddr_in addr = ToSockaddr(local);
        return ::bind(Native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }

    bool EnableBroadcast(SocketHandle socket) override {
        const BOOL on = TRUE;
        // Winsock declares option values as const char*, hence the cast, and expects a BOOL of
        // four bytes for this option.
        return ::setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST,
                            reinterpret_cast<const char*>(&on), sizeof on) == 0;
    }

    bool SetReceiveBuffer(SocketHandle socket, int bytes) override {
        return ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                            sizeof bytes) == 0;
    }

    bool SetNonBlocking(SocketHandle socket) override {
        u_long on = 1;
        // FIONBIO sets only the blocking mode, so unlike with fcntl no flags have to be read
        // first.
        return ::ioctlsocket(Native(socket), FIONBIO, &on) == 0;
    }

    bool Listen(SocketHandle socket, int backlog) override {
        return ::listen(Native(socket), backlog) == 0;
    }

    void Close(SocketHandle socket) override {
        // A Winsock handle is not a C runtime descriptor, so it takes closesocket and not close.
        if (socket != kInvalidSocket) ::closesocket(Native(socket));
    }

    std::optional<Ipv4Endpoint> LocalEndpoint(SocketHandle socket) override {
        sockaddr_in addr{};
        int length = sizeof addr;
        // Winsock refuses getsockname on a socket that is not yet bound, so the result is nothing
        // until Bind or a connect has given it an address.
        if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
            addr.sin_family != AF_INET) {
            return std::nullopt;
        }
        return FromSockaddr(addr);
    }

    bool SendTo(SocketHandle socket, std::span<const std::uint8_t> data,
                Ipv4Endpoint destination) override {
        const sockaddr_in addr = ToSockaddr(destination);
        const int sent = ::sendto(Native(socket), reinterpret_cast<const char*>(data.data()),
                                  static_cast<int>(data.size()), 0,
                                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        // SOCKET_ERROR is -1 and matches no length, while an empty datagram gives 0 and counts as
        // sent.
        return sent == static_cast<int>(data.size());
    }

    SendResult Send(SocketHandle socket, std::span<const std::uint8_t> data, Ipv4Endpoint destination) override {
        if (SendTo(socket, data, destination)) return SendResult::kSent;
        // Winsock keeps the last error per thread. It must be read before any other Winsock call
        // on this thread, so SendTo may make none after sendto.
        switch (::WSAGetLastError()) {
            case WSAENETUNREACH:
            case WSAEHOSTUNREACH:
            case WSAENETDOWN:
            case WSAEHOSTDOWN:
            case WSAEACCES:
            case WSAEADDRNOTAVAIL:
                return SendResult::kUnreachable;
            // Whatever is not listed counts as passing, WSAEWOULDBLOCK and WSAENOBUFS among it.
            default:
                return SendResult::kBusy;
        }
    }

    std::optional<std::size_t> ReceiveFrom(SocketHandle socket, std::span<std::uint8_t> buffer,
                                           Ipv4Endpoint& source) override {
        sockaddr_in addr{};
        int length = sizeof addr;
        // A datagram longer than the buffer fails with WSAEMSGSIZE and is dropped.
        const int received = ::recvfrom(Native(socket), reinterpret_cast<char*>(buffer.data()),
                                        static_cast<int>(buffer.size()), 0,
                                        reinterpret_cast<sockaddr*>(&addr), &length);
        // An empty queue on a non-blocking socket (WSAEWOULDBLOCK) also ends here. `source` is
        // written only after this test, so it keeps its old value on failure.
        if (received == SOCKET_ERROR) return std::nullopt;
        source = FromSockaddr(addr);
        return static_cast<std::size_t>(received);
    }

    bool WaitReadable(std::span<const SocketHandle> sockets, int timeoutMs) override {
        // WSAPoll rejects an empty set with an error at once, so the wait promised for it has to
        // be a Sleep.
        if (sockets.empty()) {
            ::Sleep(static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs));
            return false;
        }
        std::vector<WSAPOLLFD> fds;
        fds.reserve(sockets.size());
        for (const SocketHandle s : sockets) fds.push_back(WSAPOLLFD{Native(s), POLLRDNORM, 0});
        // A negative timeout would wait without limit, so it becomes 0. WSAPoll's own failure is
        // -1 and reads as nothing readable.
        return ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs < 0 ? 0 : timeoutMs) > 0;
    }

private:
    // The fallback for LocalIpv4Addresses. Unlike the adapters' list it needs Winsock started,
    // since both gethostname and getaddrinfo do.
    static std::optional<std::vector<std::uint32_t>> HostNameAddresses() {
        char name[256] = {};
        if (gethostname(name, sizeof name) != 0) return std::nullopt;
        addrinfo hints{};
        // Asking for IPv4 only is what makes the cast to sockaddr_in below valid for each entry.
        hints.ai_family = AF_INET;
        addrinfo* result = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &result) != 0) return std::nullopt;
        std::vector<std::uint32_t> addresses;
        for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            const std::uint32_t address = ntohl(in->sin_addr.s_addr);
            if ((address >> 24) != 127) addresses.push_back(address);
        }
        freeaddrinfo(result);
        return addresses;
    }
};

}  // namespace

// Winsock is not started here; the caller does that with Startup before using any sockets.
std::unique_ptr<SocketApi> CreateSystemSocketApi() { return std::make_unique<WinSocketApi>(); }

}  // namespace corvane::platform
