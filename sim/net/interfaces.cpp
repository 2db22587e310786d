/*
 * Lists the IPv4 addresses of the interfaces through getifaddrs, and adds or removes a single one
 * with an rtnetlink request. Both functions deal in host byte order and convert at the system's
 * edge. A change is sent as one message, and the call blocks until the kernel's acknowledgement
 * has been read.
 */
#include "sim/net/interfaces.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>

namespace corvane::sim {

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    // An interface's index is asked once (thousands of addresses may share it).
    std::map<std::string, unsigned> indexes;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without an address have a null ifa_addr, and the list also holds IPv6 and
        // link-layer entries.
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

int ChangeInterfaceAddress(bool add, const std::string& interface_name, std::uint32_t address, int prefix_length) {
    const unsigned index = if_nametoindex(interface_name.c_str());
    if (index == 0) return errno;
    struct Request {
        nlmsghdr header;
        ifaddrmsg message;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
    // NLM_F_ACK asks for an answer on success too, which the recv below waits for. With
    // NLM_F_EXCL, adding an address that is already there fails with EEXIST.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    request.message.ifa_prefixlen = static_cast<unsigned char>(prefix_length);
    request.message.ifa_scope = RT_SCOPE_UNIVERSE;
    request.message.ifa_index = index;
    const std::uint32_t network_order = htonl(address);
    // Each attribute goes at the aligned end of the message, and nlmsg_len then grows past it: 24
    // bytes of headers, 32 after IFA_LOCAL, 40 after IFA_ADDRESS. Both carry the same address, as
    // is usual for an interface that is not point-to-point. Another attribute must still fit into
    // `attributes`.
    for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                    NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = RTA_LENGTH(sizeof network_order);
        std::memcpy(RTA_DATA(attribute), &network_order, sizeof network_order);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return errno;
    sockaddr_nl kernel{};
    // nl_pid stays 0, which addresses the message to the kernel.
    kernel.nl_family = AF_NETLINK;
    int error = 0;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        error = errno;
    } else {
        // The acknowledgement: an error message whose code is 0 on success.
        alignas(nlmsghdr) char reply[512];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
        if (got < 0) {
            error = errno;
        } else if (NLMSG_OK(answer, static_cast<unsigned>(got)) && answer->nlmsg_type == NLMSG_ERROR) {
            // The kernel reports a negative errno, so -17 becomes 17 (EEXIST), in line with the
            // positive values returned elsewhere in this function.
            error = -static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
        }
    }
    ::close(fd);
    return error;
}

}  // namespace corvane::sim
