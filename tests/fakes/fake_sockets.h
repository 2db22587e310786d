// A scripted sockets interface: local addresses and failures are set up front,
// datagrams are queued per socket, and every send is recorded. A wait for
// traffic advances the fake clock instead of sleeping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/net/sockets.h"
#include "fakes/fake_clock.h"

namespace corvane::fakes {

struct SentDatagram {
    platform::SocketHandle socket;
    std::uint32_t from;  // the socket's bound address
    platform::Ipv4Endpoint to;
    std::vector<std::uint8_t> bytes;
};

class FakeSocketApi final : public platform::SocketApi {
public:
    explicit FakeSocketApi(FakeClock* clock = nullptr) : clock_(clock) {}

    // Set-up.
    bool startupOk = true;
    std::optional<std::vector<std::uint32_t>> addresses = std::vector<std::uint32_t>{};
    std::set<std::uint32_t> failCreateFor;     // create fails for the socket meant for this address
    std::set<std::uint32_t> failBindFor;
    std::set<std::uint32_t> failBroadcastFor;
    bool failTcpBind = false;

    // Queues a datagram for the socket bound to `local`.
    void Deliver(std::uint32_t local, platform::Ipv4Endpoint from, std::vector<std::uint8_t> bytes) {
        pending_[local].push_back({from, std::move(bytes)});
    }

    // Called at every receive attempt, before the queue is looked at.
    std::function<void()> onReceive;

    // Observations.
    std::vector<SentDatagram> sent;
    int cleanups = 0;
    std::set<platform::SocketHandle> open;
    struct TcpUse {
        platform::Ipv4Endpoint bound;
        int backlog = -1;
        bool closed = false;
    };
    std::vector<TcpUse> tcp;

    // Datagrams still queued for the socket bound to `local`.
    std::size_t Waiting(std::uint32_t local) const {
        const auto found = pending_.find(local);
        return found == pending_.end() ? 0 : found->second.size();
    }

    int SendsFrom(std::uint32_t local) const {
        int count = 0;
        for (const auto& s : sent) count += s.from == local;
        return count;
    }

    // SocketApi
    bool Startup() override { return startupOk; }
    void Cleanup() override { ++cleanups; }
    std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() override {
        createdFor_ = 0;
        return addresses;
    }

    platform::SocketHandle CreateUdp() override {
        // Sockets are created in address order, so the n-th create belongs
        // to the n-th address not yet given a socket.
        const std::uint32_t meantFor = NextAddress();
        if (failCreateFor.count(meantFor)) {
            ++createdFor_;
            return platform::kInvalidSocket;
        }
        const platform::SocketHandle h = nextHandle_++;
        open.insert(h);
        ++createdFor_;
        return h;
    }
    platform::SocketHandle CreateTcp() override {
        const platform::SocketHandle h = nextHandle_++;
        open.insert(h);
        tcpIndex_[h] = tcp.size();
        tcp.push_back({});
        return h;
    }
    bool Bind(platform::SocketHandle s, platform::Ipv4Endpoint local) override {
        if (auto it = tcpIndex_.find(s); it != tcpIndex_.end()) {
            if (failTcpBind) return false;
            tcp[it->second].bound = local;
            return true;
        }
        if (failBindFor.count(local.address)) return false;
        bound_[s] = local.address;
        return true;
    }
    bool EnableBroadcast(platform::SocketHandle s) override { return !failBroadcastFor.count(bound_[s]); }
    bool SetNonBlocking(platform::SocketHandle) override { return true; }
    bool SetReceiveBuffer(platform::SocketHandle s, int bytes) override {
        receiveBuffers[bound_[s]] = bytes;
        return true;
    }
    bool Listen(platform::SocketHandle s, int backlog) override {
        tcp[tcpIndex_.at(s)].backlog = backlog;
        return true;
    }
    void Close(platform::SocketHandle s) override {
        open.erase(s);
        if (auto it = tcpIndex_.find(s); it != tcpIndex_.end()) tcp[it->second].closed = true;
        bound_.erase(s);
    }
    std::optional<platform::Ipv4Endpoint> LocalEndpoint(platform::SocketHandle s) override {
        if (!bound_.count(s)) return std::nullopt;
        return platform::Ipv4Endpoint{bound_[s], 0};
    }
    bool SendTo(platform::SocketHandle s, std::span<const std::uint8_t> data,
                platform::Ipv4Endpoint to) override {
        sent.push_back({s, bound_[s], to, {data.begin(), data.end()}});
        return true;
    }
    std::optional<std::size_t> ReceiveFrom(platform::SocketHandle s, std::span<std::uint8_t> buffer,
                                           platform::Ipv4Endpoint& source) override {
        if (onReceive) onReceive();
        auto& queue = pending_[bound_[s]];
        if (queue.empty()) return std::nullopt;
        auto [from, bytes] = std::move(queue.front());
        queue.pop_front();
        source = from;
        if (bytes.size() > buffer.size()) return std::nullopt;
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return bytes.size();
    }
    bool WaitReadable(std::span<const platform::SocketHandle>, int timeoutMs) override {
        ++waits;
        waitTimeouts.push_back(timeoutMs);
        if (readableAtWait > 0 && waits == readableAtWait) return true;
        if (clock_) clock_->Advance(timeoutMs);
        return false;
    }
    int waits = 0;
    std::vector<int> waitTimeouts;
    int readableAtWait = 0;  // the wait (from 1) that finds a socket readable; 0: none
    std::map<std::uint32_t, int> receiveBuffers;  // asked for, by local address

private:
    std::uint32_t NextAddress() const {
        if (!addresses || createdFor_ >= addresses->size()) return 0;
        return (*addresses)[createdFor_];
    }

    FakeClock* clock_;
    platform::SocketHandle nextHandle_ = 100;
    std::size_t createdFor_ = 0;
    std::map<platform::SocketHandle, std::uint32_t> bound_;
    std::map<platform::SocketHandle, std::size_t> tcpIndex_;
    std::map<std::uint32_t, std::deque<std::pair<platform::Ipv4Endpoint, std::vector<std::uint8_t>>>> pending_;
};

}  // namespace corvane::fakes
