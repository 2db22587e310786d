/*
 * Answers UDP discovery requests on one non-blocking socket. The constructor sets it up and hands
 * it to the event loop, which calls OnReadable when datagrams wait. OnReadable drains the socket,
 * learns from each datagram's control data which address and interface it came in on, and passes
 * that to the responder together with the bytes. SendFrom returns each reply through the same
 * interface, with the source address set for that one datagram. The interface list is kept between
 * datagrams and renewed only when needed.
 */
#include "sim/net/discovery_server.h"

#include "platform/net/sockets.h"
#include "sim/net/interfaces.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvane::sim {
namespace {

using platform::FormatIpv4;

std::string Endpoint(const sockaddr_in& address) {
    return FormatIpv4(ntohl(address.sin_addr.s_addr)) + ":" + std::to_string(ntohs(address.sin_port));
}

// Switches on an option that takes an int as its flag; `what` becomes the text of the exception,
// so a failure names the option that was refused.
void SetOption(int fd, int level, int name, const char* what) {
    const int on = 1;
    if (::setsockopt(fd, level, name, &on, sizeof on) != 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// Sends `bytes` to `destination` from `source` out of interface `ifindex`;
// returns 0 or the errno of the failure. Any address of the namespace works
// as `source`, which is how a converter forging another's address
// (spoof_source) answers from the requested address: the request reached
// this socket, so that address is local.
int SendFrom(int fd, const std::vector<std::uint8_t>& bytes, const sockaddr_in& destination,
             std::uint32_t source, unsigned ifindex) {
    iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    // CMSG_FIRSTHDR returns a pointer into this buffer, hence the alignment; CMSG_SPACE counts the
    // header and padding as well as the in_pktinfo.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&destination);
    message.msg_namelen = sizeof destination;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // Must be set before CMSG_FIRSTHDR, which gives null when the length has no room for a header.
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(ifindex);
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, 0) < 0 ? errno : 0;
}

}  // namespace

DiscoveryServer::DiscoveryServer(EventLoop& loop, DiscoveryResponder& responder, Log& log,
                                 std::uint16_t port)
    : loop_(loop), responder_(responder), log_(log) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "UDP socket");
    try {
        SetOption(fd_, SOL_SOCKET, SO_REUSEADDR, "SO_REUSEADDR");
        SetOption(fd_, SOL_SOCKET, SO_BROADCAST, "SO_BROADCAST");
        // Makes recvmsg attach the destination address and the interface index. It is set before
        // bind, so no datagram can queue up without them.
        SetOption(fd_, IPPROTO_IP, IP_PKTINFO, "IP_PKTINFO");
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "binding UDP port " + std::to_string(port));
        }
    } catch (...) {
        ::close(fd_);
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here before the error goes on.
        throw;
    }
    loop_.Watch(fd_, [this] { OnReadable(); });
}

DiscoveryServer::~DiscoveryServer() {
    // Unwatched before the close: the kernel may give the same number to the next descriptor
    // opened, and the loop's entry must not outlive this one.
    loop_.Unwatch(fd_);
    ::close(fd_);
}

void DiscoveryServer::OnReadable() {
    for (;;) {
        std::uint8_t buffer[2048];
        iovec data{buffer, sizeof buffer};
        sockaddr_in requester{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = &requester;
        message.msg_namelen = sizeof requester;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(fd_, &message, 0);
        if (received < 0) {
            // EAGAIN is the normal end of the loop: the queue is empty. After EINTR a datagram may
            // still wait, but poll reports the socket again in the next round.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                log_.Line(std::string("receive failed: ") + std::strerror(errno));
            }
            return;
        }

        Arrival arrival;
        unsigned ifindex = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                ifindex = static_cast<unsigned>(info.ipi_ifindex);
                // ipi_addr is the destination in the datagram's header, so a broadcast shows here
                // as the broadcast address, not as the address of the receiving interface.
                arrival.destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        std::string interface_name = "interface " + std::to_string(ifindex);
        // Listed again for a broadcast, or when the interface is new: a
        // converter's own address (or one it answers for) is answered
        // without the list, which only names the interface in the log then
        // (thousands of addresses make the listing slow).
        if (!responder_.IsConverterAddress(arrival.destination) ||
            std::none_of(interfaces_.begin(), interfaces_.end(),
                         [ifindex](const InterfaceAddress& a) { return a.index == ifindex; })) {
            interfaces_ = ListInterfaceAddresses();
        }
        // Collects the addresses of the arrival interface alone. If none is listed for it, the
        // responder gets an empty list and the log keeps the bare "interface 3" form of the name.
        for (const InterfaceAddress& local : interfaces_) {
            if (local.index != ifindex) continue;
            arrival.interface_addresses.push_back(local.address);
            interface_name = local.name;
        }

        const std::span<const std::uint8_t> request(buffer, static_cast<std::size_t>(received));
        std::string line = std::to_string(received) + " bytes from " + Endpoint(requester) + " to " +
                           FormatIpv4(arrival.destination) + " on " + interface_name + ": ";
        if (!IsDiscoveryRequest(request)) {
            log_.Line(line + "not a discovery request, ignored");
            continue;
        }
        const std::vector<Reply> replies = responder_.Process(request, arrival);
        // The line grows with each reply and is written once after the last, so a request answered
        // by two converters still gives one log line, with both addresses in it.
        line += replies.empty() ? "request, no converter answers" : "request, answered by";
        for (const Reply& reply : replies) {
            line += " " + FormatIpv4(reply.converter_address);
            if (reply.source != reply.converter_address) line += " (from " + FormatIpv4(reply.source) + ")";
            // A failed send is noted behind its converter's address and the remaining replies are
            // still sent.
            if (const int error = SendFrom(fd_, reply.bytes, requester, reply.source, ifindex); error != 0) {
                line += std::string(" (send failed: ") + std::strerror(error) + ")";
            }
        }
        log_.Line(line);
    }
}

}  // namespace corvane::sim
