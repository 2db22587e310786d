// A non-blocking TCP client socket for the transport libraries' connection
// thread.
//
// The socket is owned by one thread, which opens it, waits for its events and
// receives from it. Send, TryReceive, Shutdown and Connected may be called
// from any other thread. Errors carry the Windows socket error numbering on
// every platform (see socket_errors.h). The state machine is tcp_client.cpp;
// the system calls under it are tcp_client_posix.cpp (BSD sockets, poll) and
// tcp_client_win.cpp (Winsock, select).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane::platform {

// What the socket was doing when an error happened.
enum class SocketErrorKind { kGeneral, kSend, kReceive, kConnect, kDisconnect, kAccept, kLookup };

struct TcpClientEvent {
    enum class Type { kConnected, kDisconnected, kReadable, kError };
    Type type = Type::kReadable;
    SocketErrorKind kind = SocketErrorKind::kGeneral;  // kError only
    int code = 0;                                      // kError only: Windows code
};

class TcpClientSocket {
public:
    virtual ~TcpClientSocket() = default;

    // Starts a connect to IPv4 `port`. With a non-empty `hostName` the name is
    // looked up first, in a thread of its own, so that neither Open nor
    // WaitEvents waits for the lookup longer than WaitEvents' own time-out;
    // otherwise `address` must be a dotted IPv4 address. Whatever becomes of
    // it (connected, refused, lookup failed) is reported by the following
    // WaitEvents calls. An already open socket is closed first, and a lookup
    // still running is abandoned: its result is never used.
    // A port outside 1 to 65535 fails the connect with 10049.
    virtual void Open(const std::string& hostName, const std::string& address, int port) = 0;

    // Waits up to `timeoutMs` for the socket to become ready and returns what
    // happened, in order. Without an open socket it only waits. With
    // `watchReadable` false, bytes arriving on a connected socket do not end
    // the wait by themselves (the peer closing or an error still does) where
    // the system can tell these apart; elsewhere (Winsock) it is ignored.
    virtual std::vector<TcpClientEvent> WaitEvents(int timeoutMs, bool watchReadable) = 0;

    // True when Wake can end a wait of WaitEvents on a connected socket
    // early; then the owner may wait long while nothing happens. Wake may be
    // called from any thread and also ends the next wait when none is in
    // progress; where it cannot (false), it does nothing.
    virtual bool Wakeable() const { return false; }
    virtual void Wake() {}

    // True from the connected event until a disconnect, an error that ends the
    // connection, Shutdown or Close. Any thread.
    virtual bool Connected() const = 0;

    // Number of bytes that a receive would return at once.
    virtual std::size_t BytesWaiting() = 0;

    // Receives up to buffer.size() bytes. Returns the count (0 when nothing was
    // waiting), or -1 with `error` set to the Windows code.
    virtual std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int& error) = 0;

    // Receive for any other thread, that never waits: 0 without receiving
    // when the socket is not connected or a send, shutdown or close holds it
    // at that moment. The caller keeps it from overlapping the owner's own
    // Receive (the two would split the stream between them).
    virtual std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) = 0;

    // Sends `data` from any thread; returns the number of bytes the system
    // accepted. When that is less than data.size(), `error` holds the Windows
    // code of the failure (10057 when the socket is not connected).
    virtual std::size_t Send(std::span<const std::uint8_t> data, int& error) = 0;

    // Ends the connection in both directions from any thread, without
    // releasing the socket; the owner thread then sees it as disconnected.
    virtual void Shutdown() = 0;

    // Releases the socket. Owner thread only (or after it has ended).
    virtual void Close() = 0;
};

// The host-name lookup under a client socket, apart so that tests can hold a
// lookup for as long as they like.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Looks `name` up as an IPv4 host, waiting as long as that takes: 0 with
    // `address` (host order) set, or the Windows code of the failure (11001
    // for an unknown name).
    virtual int LookUp(const std::string& name, std::uint32_t& address) = 0;
    // Runs `work` in a thread that nobody waits for; false when no thread
    // could be started. The code that runs stays loaded until `work` has
    // ended, even when the library holding it is unloaded meanwhile.
    virtual bool RunDetached(const std::function<void()>& work) = 0;
};

// The system's resolver (getaddrinfo).
std::shared_ptr<HostResolver> SystemHostResolver();

std::unique_ptr<TcpClientSocket> CreateTcpClientSocket();
std::unique_ptr<TcpClientSocket> CreateTcpClientSocket(std::shared_ptr<HostResolver> resolver);

}  // namespace corvane::platform
