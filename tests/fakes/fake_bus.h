// A converter's data port with Modbus RTU slaves behind it, without a
// network: client sockets whose peer answers each request from the slaves'
// registers, server ids and identification texts, on a clock that any thread
// may move. A wait for a reply passes on the clock instead of sleeping, so a
// whole scan takes no time; a test may hold the bus at a slave's request
// until it lets it go, to act while a check runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/tcp_client.h"
#include "platform/system/clock.h"

namespace corvane::fakes {

using BusBytes = std::vector<std::uint8_t>;

// A clock that moves only when a wait passes on it; any thread.
class SharedClock final : public platform::Clock {
public:
    std::uint32_t TickMs() override { return now_.load(); }
    void SleepMs(int milliseconds) override { Advance(milliseconds); }
    void Advance(int milliseconds) { now_.fetch_add(static_cast<std::uint32_t>(milliseconds > 0 ? milliseconds : 0)); }

private:
    std::atomic<std::uint32_t> now_{1000};
};

// The CRC of Modbus RTU, worked out here on its own.
inline BusBytes WithModbusCrc(BusBytes frame) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

struct FakeSlave {
    std::uint8_t address = 1;
    std::vector<std::uint16_t> holding;  // registers 0, 1, ...
    std::vector<std::uint16_t> input;
    std::string serverId;
    std::vector<std::string> identification;  // vendor, product, revision
    std::optional<std::uint8_t> exception;    // every request answered with this exception
    bool crcError = false;                    // its replies carry a wrong CRC
    std::uint32_t latencyMs = 4;
};

class FakeBus {
public:
    explicit FakeBus(SharedClock& clock) : clock_(clock) {}

    // Set-up, before a check runs.
    std::vector<FakeSlave> slaves;
    bool refuse = false;  // nobody listens on the data port
    // Replies in place of the slaves' (a raw exchange); nothing: the slaves answer.
    std::function<std::vector<BusBytes>(const BusBytes& request)> respond;
    // The converter's serial speed and the bus's: while they differ every
    // reply comes back scrambled.
    std::uint32_t converterBaud = 9600;
    std::uint32_t busBaud = 9600;

    // The bus stops at the request to `slave` until Release, or until the
    // check under way is cancelled.
    void HoldAt(std::uint8_t slave) {
        std::lock_guard lock(mutex_);
        holdAt_ = slave;
        held_ = false;
        released_ = false;
    }
    // Waits (any thread but the check's) until the bus is held.
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // What the current check reads for Stop.
    void SetCancelled(std::function<bool()> cancelled) {
        std::lock_guard lock(mutex_);
        cancelled_ = std::move(cancelled);
    }

    // Observations, from any thread.
    std::vector<BusBytes> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int Connections() const { return connections_.load(); }
    int OpenSockets() const { return openSockets_.load(); }

    std::function<std::unique_ptr<platform::TcpClientSocket>()> SocketMaker() {
        return [this] { return std::make_unique<Socket>(*this); };
    }

private:
    struct Due {
        std::uint32_t at;
        BusBytes bytes;
    };

    class Socket final : public platform::TcpClientSocket {
    public:
        explicit Socket(FakeBus& bus) : bus_(bus) { ++bus_.openSockets_; }
        ~Socket() override { Close(); }
        void Open(const std::string&, const std::string&, int) override {
            opening_ = true;
            ++bus_.connections_;
        }
        std::vector<platform::TcpClientEvent> WaitEvents(int timeoutMs, bool) override {
            using Event = platform::TcpClientEvent;
            if (opening_) {
                opening_ = false;
                if (bus_.refuse) return {Event{Event::Type::kError, platform::SocketErrorKind::kConnect, 10061}};
                connected_ = true;
                return {Event{Event::Type::kConnected}};
            }
            bus_.WaitWhileHeld();
            if (!due_.empty()) {
                const auto wait = static_cast<std::int32_t>(due_.front().at - bus_.clock_.TickMs());
                if (wait <= timeoutMs) {
                    bus_.clock_.Advance(wait);
                    return {Event{Event::Type::kReadable}};
                }
            }
            bus_.clock_.Advance(timeoutMs);
            return {};
        }
        bool Connected() const override { return connected_; }
        std::size_t BytesWaiting() override {
            std::size_t bytes = 0;
            for (const Due& due : due_) {
                if (static_cast<std::int32_t>(bus_.clock_.TickMs() - due.at) >= 0) bytes += due.bytes.size();
            }
            return bytes;
        }
        std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int&) override {
            std::size_t got = 0;
            while (!due_.empty() && static_cast<std::int32_t>(bus_.clock_.TickMs() - due_.front().at) >= 0 &&
                   got + due_.front().bytes.size() <= buffer.size()) {
                std::copy(due_.front().bytes.begin(), due_.front().bytes.end(), buffer.begin() + got);
                got += due_.front().bytes.size();
                due_.pop_front();
            }
            return static_cast<std::ptrdiff_t>(got);
        }
        std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) override {
            return Receive(buffer, error);
        }
        std::size_t Send(std::span<const std::uint8_t> data, int& error) override {
            if (!connected_) {
                error = 10057;
                return 0;
            }
            const BusBytes request(data.begin(), data.end());
            std::uint32_t at = bus_.clock_.TickMs();
            for (BusBytes& reply : bus_.Answer(request)) {
                at += bus_.LatencyOf(request);
                due_.push_back({at, std::move(reply)});
            }
            return data.size();
        }
        void Shutdown() override { connected_ = false; }
        void Close() override {
            if (closed_) return;
            closed_ = true;
            connected_ = false;
            --bus_.openSockets_;
        }

    private:
        FakeBus& bus_;
        bool opening_ = false;
        bool connected_ = false;
        bool closed_ = false;
        std::deque<Due> due_;
    };

    void WaitWhileHeld() {
        std::unique_lock lock(mutex_);
        while (held_ && !released_ && !(cancelled_ && cancelled_())) {
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    std::uint32_t LatencyOf(const BusBytes& request) const {
        for (const FakeSlave& slave : slaves) {
            if (!request.empty() && slave.address == request[0]) return slave.latencyMs;
        }
        return 4;
    }

    // The replies to `request`; the bus held at it when asked to.
    std::vector<BusBytes> Answer(const BusBytes& request) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (holdAt_ && !request.empty() && request[0] == *holdAt_ && !held_) {
                held_ = true;
                changed_.notify_all();
            }
        }
        std::vector<BusBytes> replies = respond ? respond(request) : SlavesAnswer(request);
        if (converterBaud != busBaud) {
            for (BusBytes& reply : replies) {
                for (std::uint8_t& byte : reply) byte = static_cast<std::uint8_t>(byte * 7 + 13);
            }
        }
        return replies;
    }

    std::vector<BusBytes> SlavesAnswer(const BusBytes& request) const {
        if (request.size() < 4) return {};
        for (const FakeSlave& slave : slaves) {
            if (slave.address != request[0]) continue;
            BusBytes reply = Reply(slave, request);
            if (slave.crcError) reply.back() ^= 0xFF;
            return {reply};
        }
        return {};
    }

    static BusBytes Reply(const FakeSlave& slave, const BusBytes& request) {
        const std::uint8_t function = request[1];
        if (slave.exception) {
            return WithModbusCrc({slave.address, static_cast<std::uint8_t>(function | 0x80), *slave.exception});
        }
        if ((function == 3 || function == 4) && request.size() == 8) {
            const std::vector<std::uint16_t>& registers = function == 3 ? slave.holding : slave.input;
            const std::size_t first = (request[2] << 8) | request[3];
            const std::size_t count = (request[4] << 8) | request[5];
            if (first + count > registers.size())
                return WithModbusCrc({slave.address, static_cast<std::uint8_t>(function | 0x80), 2});
            BusBytes reply = {slave.address, function, static_cast<std::uint8_t>(2 * count)};
            for (std::size_t r = first; r < first + count; ++r) {
                reply.push_back(static_cast<std::uint8_t>(registers[r] >> 8));
                reply.push_back(static_cast<std::uint8_t>(registers[r] & 0xFF));
            }
            return WithModbusCrc(reply);
        }
        if (function == 17) {
            BusBytes reply = {slave.address, 17, static_cast<std::uint8_t>(slave.serverId.size() + 1)};
            reply.insert(reply.end(), slave.serverId.begin(), slave.serverId.end());
            reply.push_back(0xFF);  // running
            return WithModbusCrc(reply);
        }
        if (function == 43) {
            BusBytes reply = {
                slave.address, 43, 14, 1, 1, 0, 0, static_cast<std::uint8_t>(slave.identification.size())};
            for (std::size_t id = 0; id < slave.identification.size(); ++id) {
                reply.push_back(static_cast<std::uint8_t>(id));
                reply.push_back(static_cast<std::uint8_t>(slave.identification[id].size()));
                reply.insert(reply.end(), slave.identification[id].begin(), slave.identification[id].end());
            }
            return WithModbusCrc(reply);
        }
        return WithModbusCrc({slave.address, static_cast<std::uint8_t>(function | 0x80), 1});
    }

    SharedClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BusBytes> requests_;
    std::optional<std::uint8_t> holdAt_;
    bool held_ = false;
    bool released_ = false;
    std::function<bool()> cancelled_;
    std::atomic<int> connections_{0};
    std::atomic<int> openSockets_{0};
};

}  // namespace corvane::fakes
