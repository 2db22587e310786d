// The system's sockets, counting what each socket sends and how many
// datagrams arrive: network tests check the traffic of a search with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/net/sockets.h"

namespace corvane::fakes {

// Forwards to the system's sockets, so real traffic flows; only sending and receiving add
// bookkeeping. The counters have no lock, so a test using several threads must do its own
// synchronising before it reads them.
class CountingSockets final : public platform::SocketApi {
public:
    CountingSockets() : real_(platform::CreateSystemSocketApi()) {}
    // Sockets bound to the same address share one count, whatever their ports.
    std::map<std::uint32_t, int> sendsFrom;  // by the sending socket's address
    int datagramsIn = 0;
    // Called before each send with the sending socket's local address and port.
    std::function<void(platform::Ipv4Endpoint)> onSend;

    bool Startup() override { return real_->Startup(); }
    void Cleanup() override { real_->Cleanup(); }
    std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() override { return real_->LocalIpv4Addresses(); }
    platform::SocketHandle CreateUdp() override { return real_->CreateUdp(); }
    platform::SocketHandle CreateTcp() override { return real_->CreateTcp(); }
    bool Bind(platform::SocketHandle s, platform::Ipv4Endpoint e) override { return real_->Bind(s, e); }
    bool EnableBroadcast(platform::SocketHandle s) override { return real_->EnableBroadcast(s); }
    bool SetNonBlocking(platform::SocketHandle s) override { return real_->SetNonBlocking(s); }
    bool SetReceiveBuffer(platform::SocketHandle s, int bytes) override { return real_->SetReceiveBuffer(s, bytes); }
    bool Listen(platform::SocketHandle s, int backlog) override { return real_->Listen(s, backlog); }
    void Close(platform::SocketHandle s) override { real_->Close(s); }
    std::optional<platform::Ipv4Endpoint> LocalEndpoint(platform::SocketHandle s) override {
        return real_->LocalEndpoint(s);
    }
    bool SendTo(platform::SocketHandle s, std::span<const std::uint8_t> d, platform::Ipv4Endpoint to) override {
        // The count goes up before the real send, so a send that then fails is counted too. When
        // the local endpoint cannot be read, the datagram is still sent, but neither counted nor
        // announced.
        if (const auto local = real_->LocalEndpoint(s)) {
            ++sendsFrom[local->address];
            // Runs after the count and before the datagram leaves, so the callback already finds
            // this send in `sendsFrom`.
            if (onSend) onSend(*local);
        }
        return real_->SendTo(s, d, to);
    }
    std::optional<std::size_t> ReceiveFrom(platform::SocketHandle s, std::span<std::uint8_t> b,
                                           platform::Ipv4Endpoint& from) override {
        auto n = real_->ReceiveFrom(s, b, from);
        // Tests whether there is a result, not its size: a datagram of 0 bytes would count, a
        // receive that returns nothing does not.
        if (n) ++datagramsIn;
        return n;
    }
    bool WaitReadable(std::span<const platform::SocketHandle> s, int ms) override {
        return real_->WaitReadable(s, ms);
    }

private:
    std::unique_ptr<platform::SocketApi> real_;
};

}  // namespace corvane::fakes
