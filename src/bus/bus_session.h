// One TCP connection to a converter's operation port, where the converter
// carries its RS-485 bus byte for byte. Sends, and receives what the bus
// said as the chunks the converter packed it into, each with the time it
// arrived. Every wait is cut into short slices that look at `cancelled`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/tcp_client.h"
#include "platform/system/clock.h"

namespace corvane::bus {

// What a bus check works with: the clock, a maker of client sockets, and
// whether the user has asked to stop.
struct BusLink {
    platform::Clock& clock;
    std::function<std::unique_ptr<platform::TcpClientSocket>()> makeSocket;
    std::function<bool()> cancelled = [] { return false; };
};

// Bytes as they arrived, `atMs` milliseconds after the connection opened.
struct Chunk {
    std::uint32_t atMs = 0;
    std::vector<std::uint8_t> bytes;
};

class BusSession {
public:
    enum class Status {
        kOk,
        kRefused,    // nobody listens there (connection refused)
        kTimedOut,   // the connection was not made in time
        kClosed,     // the converter closed or reset the connection
        kFailed,     // any other socket error
        kCancelled,  // the user asked to stop
    };

    explicit BusSession(BusLink& link);
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    // Connects to `ip`:`port` within `timeoutMs`. `error` says why not.
    Status Open(const std::string& ip, int port, int timeoutMs, std::string& error);

    // Sends every byte; false with `error` when the connection failed.
    bool Send(std::span<const std::uint8_t> bytes, std::string& error);

    // Waits up to `timeoutMs` and hands every chunk that arrives to
    // `onChunk`, which returns true when it has what it waited for (the wait
    // then ends at once). kOk when the time passed or `onChunk` was
    // satisfied; kClosed when the converter ended the connection, kFailed on
    // an error, kCancelled when the user asked to stop.
    Status Receive(int timeoutMs, const std::function<bool(const Chunk&)>& onChunk, std::string& error);

    // Whatever arrived and was not yet taken (a late reply), thrown away
    // without waiting; the number of bytes.
    std::size_t Drain();

    // Milliseconds since the connection opened.
    std::uint32_t NowMs() const;

    void Close();

private:
    // Moves every waiting byte into a chunk; false with `error` on failure.
    bool ReadWaiting(Chunk& chunk, std::string& error);

    BusLink& link_;
    std::unique_ptr<platform::TcpClientSocket> socket_;
    std::uint32_t openedAt_ = 0;
};

// The text of a socket error number as the user reads it.
std::string SocketErrorText(int code);

}  // namespace corvane::bus
