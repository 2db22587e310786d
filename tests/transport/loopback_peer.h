// A small TCP peer on 127.0.0.1 for the transport tests, standing in for a
// converter: it accepts any number of connections on a port the system picks,
// records what each connection receives, answers through a responder, and can
// misbehave on request (byte-at-a-time replies, pauses, closing mid-transfer).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::transport::testing {

class LoopbackPeer {
public:
    // Called in the peer's thread after every chunk a connection receives, with
    // the connection's index and everything it has received so far.
    using Responder = std::function<void(LoopbackPeer& peer, std::size_t connection,
                                         const std::vector<std::uint8_t>& received)>;

    explicit LoopbackPeer(Responder responder = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    // The waits give up after 10 seconds, so that a fault fails a test rather
    // than hanging it; they never measure speed.
    bool WaitForConnections(std::size_t count);
    // At least `count` bytes received on `connection`; returns all received.
    std::vector<std::uint8_t> WaitForBytes(std::size_t connection, std::size_t count);
    // The client closed `connection`.
    bool WaitForClientClose(std::size_t connection);

    std::vector<std::uint8_t> Received(std::size_t connection);
    std::size_t Accepted();

    void Send(std::size_t connection, std::span<const std::uint8_t> bytes);
    void Send(std::size_t connection, std::string_view text);
    // One send per byte, each after `pauseMs`, so that the client reads them
    // one at a time.
    void SendByteByByte(std::size_t connection, std::span<const std::uint8_t> bytes, int pauseMs = 20);
    // Closes the peer's end of `connection`.
    void Close(std::size_t connection);

private:
    // A socket descriptor (POSIX) or SOCKET (Winsock); -1 when there is none.
    using NativeSocket = std::intptr_t;

    struct Connection {
        NativeSocket fd = -1;
        std::vector<std::uint8_t> received;
        bool clientClosed = false;
    };

    void Run();
    NativeSocket Fd(std::size_t connection);

    Responder responder_;
    NativeSocket listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, kept
// until destruction so that nobody else takes it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    std::intptr_t fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace corvane::transport::testing
