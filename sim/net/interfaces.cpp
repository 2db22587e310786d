#include "sim/net/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>

namespace corvane::sim {

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    // An interface's index is asked once (thousands of addresses may share it).
    std::map<std::string, unsigned> indexes;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        // An address with a label ("eth0:1") belongs to the interface before the colon.
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        auto index = indexes.find(name);
        if (index == indexes.end()) index = indexes.emplace(name, if_nametoindex(name.c_str())).first;
        result.push_back({index->second, name, ntohl(in->sin_addr.s_addr)});
    }
    freeifaddrs(list);
    return result;
}

}  // namespace corvane::sim
