// The UDP side of the simulated converters: one socket on 0.0.0.0:5000 that
// takes every request, asks the DiscoveryResponder who answers, and sends each
// reply from the source address it chose (IP_PKTINFO): the answering
// converter's own address, so the requester sees it as the reply's source, or
// the forged one of a converter with spoof_source.
#pragma once

#include "sim/core/discovery.h"
#include "sim/net/event_loop.h"
#include "sim/net/interfaces.h"
#include "sim/net/log.h"

#include <cstdint>
#include <vector>

namespace corvane::sim {

class DiscoveryServer {
public:
    // Binds the socket and watches it on `loop`; throws std::system_error when
    // the socket cannot be set up. Every argument must outlive the server.
    DiscoveryServer(EventLoop& loop, DiscoveryResponder& responder, Log& log,
                    std::uint16_t port = kDiscoveryPort);
    ~DiscoveryServer();
    DiscoveryServer(const DiscoveryServer&) = delete;
    DiscoveryServer& operator=(const DiscoveryServer&) = delete;

private:
    void OnReadable();

    EventLoop& loop_;
    DiscoveryResponder& responder_;
    Log& log_;
    int fd_ = -1;
    std::vector<InterfaceAddress> interfaces_;  // as last listed
};

}  // namespace corvane::sim
