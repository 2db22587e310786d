/*
 * Turns IPv4 addresses into text and host names into addresses alike on every system, with
 * addresses kept in host order and lookup failures given in Winsock's numbers.
 */
#include "platform/net/ipv4_native.h"
#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace corvane::platform {

std::string FormatIpv4(std::uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + '.' + std::to_string((address >> 16) & 0xFF) +
           '.' + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

int LookUpIpv4(const std::string& name, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // Success with an empty list still counts as a failure, so a return of 0 means `address` was
    // written.
    if (rc != 0 || found == nullptr) {
        if (found != nullptr) freeaddrinfo(found);
        return rc != 0 ? ToWindowsLookupError(rc) : kWsaHostNotFound;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return 0;
}

}  // namespace corvane::platform
