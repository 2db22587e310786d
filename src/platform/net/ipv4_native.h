// IPv4 addresses in the systems' own socket structures, for the net
// library's _posix/_win files: the BSD socket structures are the same on
// both systems, only their headers differ.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <string>

#include "platform/net/sockets.h"

namespace corvane::platform {

inline sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(endpoint.port);
    addr.sin_addr.s_addr = htonl(endpoint.address);
    return addr;
}

inline Ipv4Endpoint FromSockaddr(const sockaddr_in& addr) {
    return Ipv4Endpoint{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

// Looks `name` up as an IPv4 host with getaddrinfo(): 0 with `address` (host
// order) set to the first address found, or the Windows code of the failure
// (11001 for an unknown name). On Windows, Winsock must be started.
int LookUpIpv4(const std::string& name, std::uint32_t& address);

}  // namespace corvane::platform
