// The IPv4 addresses of the namespace's network interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::sim {

struct InterfaceAddress {
    unsigned index = 0;  // interface index, as IP_PKTINFO reports it
    std::string name;    // "eth0"
    std::uint32_t address = 0;
};

// Every IPv4 address of every interface, up or down; empty when they cannot be listed.
std::vector<InterfaceAddress> ListInterfaceAddresses();

}  // namespace corvane::sim
