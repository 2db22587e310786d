// The system calls under the TCP client (inside the net library only).
//
// tcp_client.cpp keeps the client's state machine once for every system: the
// queue of events found outside a wait, the idle wait without a socket, the
// step from connecting to connected, the probe that tells a closing peer from
// bytes to read, the send loop with its deadline and the locking between the
// owner thread and the others. What it asks of the system is this interface,
// implemented by tcp_client_posix.cpp (BSD sockets, poll) and
// tcp_client_win.cpp (Winsock, select). Every error is a Windows code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/net/sockets.h"
#include "platform/net/tcp_client.h"

namespace corvane::platform::tcp {

// A socket descriptor (POSIX) or SOCKET (Winsock) widened to a signed integer.
using Native = std::intptr_t;
inline constexpr Native kNoSocket = -1;

// What a receive or send call did: the byte count, or -1 with `error` set.
struct IoResult {
    std::ptrdiff_t count = 0;
    int error = 0;
};

enum class ConnectStart { kConnected, kInProgress, kFailed };

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // A new non-blocking IPv4 stream socket with Nagle's delay off, or
    // kNoSocket with `error` set.
    virtual Native OpenSocket(int& error) = 0;

    // Starts a connect to `target`.
    virtual ConnectStart Connect(Native socket, Ipv4Endpoint target, int& error) = 0;

    // Waits up to `timeoutMs` for a connect in progress to end: nothing while
    // it goes on, 0 once connected, else the connect's error.
    virtual std::optional<int> WaitConnected(Native socket, int timeoutMs) = 0;

    // Waits up to `timeoutMs` for a connected socket to become readable;
    // true when it did. With `watchReadable` false the wait ends only for the
    // peer closing or an error where the system can tell these apart.
    virtual bool WaitReadable(Native socket, int timeoutMs, bool watchReadable) = 0;

    // With a waker (CanWake), Wake from any thread ends a WaitReadable in
    // progress, or the next one, at once (it then returns false). Without
    // one, Wake does nothing and the owner keeps its waits short.
    virtual bool CanWake() const { return false; }
    virtual void Wake() {}

    // Waits up to `timeoutMs` for room in the send buffer.
    virtual void WaitWritable(Native socket, int timeoutMs) = 0;

    // Bytes that a receive would return at once.
    virtual std::size_t BytesWaiting(Native socket) = 0;

    // Never waits. The count (0: the peer closed), or -1 with the error
    // (10035 when nothing is waiting). With `peek` the bytes stay.
    virtual IoResult Receive(Native socket, std::span<std::uint8_t> buffer, bool peek) = 0;

    // Never waits. The count accepted, or -1 with the error (10035 when the
    // send buffer is full).
    virtual IoResult Send(Native socket, std::span<const std::uint8_t> data) = 0;

    // Ends the connection in both directions; the socket stays open.
    virtual void Shutdown(Native socket) = 0;
    virtual void CloseSocket(Native socket) = 0;
};

// The system's calls: Winsock started for as long as the object lives.
std::unique_ptr<SystemCalls> CreateSystemCalls();

// The system's name lookup (see HostResolver::LookUp), for a thread of its
// own: on Windows, Winsock is started for the length of the lookup.
int SystemLookUp(const std::string& name, std::uint32_t& address);

// Starts `work` in a detached thread and keeps the code of this library
// loaded until `work` has ended; false when no thread could be started.
bool StartDetached(const std::function<void()>& work);

}  // namespace corvane::platform::tcp
