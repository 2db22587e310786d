// The small part of the sockets interface that discovery and start-up need.
//
// One abstract interface, two implementations: sockets_posix.cpp (BSD sockets)
// and sockets_win.cpp (Winsock 2.2). Logic takes a SocketApi& so that tests can
// hand in a scripted fake while integration tests use the system's sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/ipv4.h"

namespace corvane::platform {

// Native socket handle widened to a signed integer; Winsock's INVALID_SOCKET
// (all bits set) and the POSIX -1 both map to kInvalidSocket.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 socket address. `address` is in host byte order: 10.77.0.1 is 0x0A4D0001.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

inline constexpr std::uint32_t kIpv4Any = 0x00000000u;
inline constexpr std::uint32_t kIpv4Broadcast = 0xFFFFFFFFu;

// Dotted decimal form ("10.77.0.1") of a host-order address.
std::string FormatIpv4(std::uint32_t address);

class SocketApi {
public:
    virtual ~SocketApi() = default;

    // WSAStartup(2.2) / WSACleanup on Windows; no-ops that succeed on POSIX.
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;

    // The host's IPv4 addresses in the order the system gives them, or nothing
    // when they cannot be listed. On POSIX they come from the network
    // interfaces; loopback interfaces and interfaces that are down are left out.
    // On Windows they are the adapters' addresses (those the host's own name
    // resolves to), or the name's addresses when the adapters cannot be
    // listed, loopback addresses left out.
    virtual std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() = 0;

    // The host's IPv4 networks: each of its addresses with its interface's
    // mask (loopback and interfaces that are down left out), or nothing when
    // they cannot be listed. An interface without this call gives each
    // address of LocalIpv4Addresses as a network of its own (/32).
    virtual std::optional<std::vector<Ipv4Network>> LocalIpv4Networks() {
        const auto addresses = LocalIpv4Addresses();
        if (!addresses) return std::nullopt;
        std::vector<Ipv4Network> networks;
        for (const std::uint32_t a : *addresses) networks.push_back({Ipv4(a), PrefixMask(32)});
        return networks;
    }

    virtual SocketHandle CreateUdp() = 0;
    virtual SocketHandle CreateTcp() = 0;
    virtual bool Bind(SocketHandle socket, Ipv4Endpoint local) = 0;
    virtual bool EnableBroadcast(SocketHandle socket) = 0;
    virtual bool SetNonBlocking(SocketHandle socket) = 0;
    // Asks for a receive buffer of `bytes` (the system may grant less).
    // False when it cannot be changed; a socket API without the option keeps
    // the system's size.
    virtual bool SetReceiveBuffer(SocketHandle /*socket*/, int /*bytes*/) { return false; }
    virtual bool Listen(SocketHandle socket, int backlog) = 0;
    virtual void Close(SocketHandle socket) = 0;
    // The address and port the socket is bound to.
    virtual std::optional<Ipv4Endpoint> LocalEndpoint(SocketHandle socket) = 0;

    // Sends one datagram; false on any error.
    virtual bool SendTo(SocketHandle socket, std::span<const std::uint8_t> data,
                        Ipv4Endpoint destination) = 0;

    // How a send ended: sent, refused for now (a full buffer: worth a later
    // try), or refused for good (no route to the address).
    enum class SendResult { kSent, kBusy, kUnreachable };
    // SendTo, telling the two refusals apart (an interface that cannot tell
    // them takes every refusal for a full buffer).
    virtual SendResult Send(SocketHandle socket, std::span<const std::uint8_t> data, Ipv4Endpoint destination) {
        return SendTo(socket, data, destination) ? SendResult::kSent : SendResult::kBusy;
    }

    // Takes one waiting datagram into `buffer`. Nothing waiting, any error, and
    // a datagram longer than the buffer (Winsock's WSAEMSGSIZE) all give
    // nothing; the too-long datagram is consumed.
    virtual std::optional<std::size_t> ReceiveFrom(SocketHandle socket,
                                                   std::span<std::uint8_t> buffer,
                                                   Ipv4Endpoint& source) = 0;

    // Blocks until one of `sockets` is readable or `timeoutMs` has passed.
    // Returns true when at least one is readable. An empty set just waits.
    virtual bool WaitReadable(std::span<const SocketHandle> sockets, int timeoutMs) = 0;
};

// The system's sockets.
std::unique_ptr<SocketApi> CreateSystemSocketApi();

}  // namespace corvane::platform
