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

// Adds `address`/`prefix_length` to interface `interface_name`, or removes
// it, as `ip addr add|del` does but through rtnetlink in this process (a
// network of a thousand converters restarting at once would otherwise start
// two thousand processes and wait for each). 0, or the error number.
int ChangeInterfaceAddress(bool add, const std::string& interface_name, std::uint32_t address, int prefix_length);

}  // namespace corvane::sim
