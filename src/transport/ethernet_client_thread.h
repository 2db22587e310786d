// The worker behind every open connection of the transport libraries
// (module Ethernetclientthread).
//
// One thread per connection owns a non-blocking TCP client socket: it starts
// the connect on request, receives everything the converter sends into the
// receive queue (or hands it to a receive callback) and records the
// connection's errors as message and code. Sending runs in the caller's
// thread, and so does a receive when a caller reads with nothing queued
// (see Take). The first generation queues bytes as received (scrambled on
// framed connections); the second reassembles cipher frames and queues their
// decrypted payloads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/aes_cbc.h"
#include "platform/net/tcp_client.h"
#include "platform/system/clock.h"
#include "transport/error_codes.h"
#include "transport/ethernet_api.h"
#include "transport/framing.h"

namespace corvane::transport {

class TEthernetClientThread;

// What one connection may hold received and not yet read. The largest reply
// of either command protocol is a few hundred bytes; a peer that keeps
// sending past this is ended instead of growing the process without limit.
inline constexpr std::size_t kMaxUnreadBytes = 1 << 20;
// What one receive takes from the socket at most.
inline constexpr std::size_t kMaxReceiveChunk = 64 * 1024;
// Second generation: frames that do not decrypt after which the connection
// is ended. A converter with the library's key sends none.
inline constexpr std::size_t kMaxInvalidFrames = 64;
// Second generation: dropped frames are traced at most once per connection
// in this time, with their count.
inline constexpr std::uint32_t kInvalidFrameTraceIntervalMs = 1000;

// A host text counts as a host name to look up when one of its characters,
// taken as a signed byte, lies strictly between 'A' and 'z' (66 to 121);
// otherwise it is used as a dotted IPv4 address.
bool IsHostName(const std::string& host);

// What differs between the two library generations.
struct ClientThreadSettings {
    int generation = 1;
    std::uint8_t scrambleByte = 0;                       // first generation
    std::shared_ptr<const platform::Aes128Cbc> cipher;  // second generation
    // Second generation: every recorded error message goes to the trace file.
    // Called in whichever thread records the error.
    std::function<void(const std::string&)> traceError;
    // Makes the connection's socket; the system's TCP client when empty.
    std::function<std::unique_ptr<platform::TcpClientSocket>()> makeSocket;
    // The millisecond tick that spaces the dropped-frame trace lines; the
    // system's when empty.
    std::shared_ptr<platform::Clock> clock;
};

// The thread's events. The libraries leave them empty; they are fixed at
// construction and raised in the thread named for each.
struct ClientThreadEvents {
    // Any thread that records an error.
    std::function<void(TEthernetClientThread& sender, const std::string& message, TvxErrorCode code, int id)> OnError;
    std::function<void(TEthernetClientThread& sender, int id)> OnConnect;     // connection thread
    std::function<void(TEthernetClientThread& sender, int id)> OnDisconnect;  // connection thread
    std::function<void(TEthernetClientThread& sender, int id)> OnSendReceive;  // caller or connection thread
};

// The latest recorded error of a connection, read in one piece.
struct ConnectionError {
    bool flag = false;      // set by every error, cleared by send, connect and disconnect
    bool recorded = false;  // an error was recorded at some time
    std::string message;
    TvxErrorCode code = TvxErrorCode::ecGeneral;
};

class TEthernetClientThread {
public:
    // The thread starts at once and waits for a connect request.
    explicit TEthernetClientThread(ClientThreadSettings settings, ClientThreadEvents events = {});
    // Stops the thread (see Stop).
    ~TEthernetClientThread();

    TEthernetClientThread(const TEthernetClientThread&) = delete;
    TEthernetClientThread& operator=(const TEthernetClientThread&) = delete;

    // Stores host text and port; the next pass of the loop starts the connect.
    void RequestConnect(const std::string& host, int port);

    bool IsConnected() const;
    bool ErrorFlag() const;
    ConnectionError Error() const;
    std::string HostText() const;

    // The send step, in the caller's thread: false when the connection is not
    // connected or the error flag is set after the send.
    bool Send(std::span<const std::uint8_t> data);

    // Moves up to buffer.size() queued bytes from the head of the queue.
    // When nothing is queued, it first receives what the socket holds in the
    // caller's thread (without waiting), so that a caller polling for a
    // reply takes it as soon as it arrives instead of when the connection
    // thread next runs; with a receive callback set, or in the connection's
    // own thread (a receive callback that reads), it only takes.
    std::size_t Take(std::span<std::uint8_t> buffer);
    // Bytes queued, after receiving what the socket holds as Take does.
    std::size_t Queued();
    // Drops every queued byte, and what the socket holds at that moment (the
    // second generation's reassembly buffer keeps its bytes).
    void Empty();

    // From the next received chunk on, chunks go to `callback` instead of the
    // queue; null returns to queuing.
    void SetCallback(EthernetReceiveProc callback, std::int32_t context);

    // Ends the connection and clears the error flag.
    void Disconnect();

    // Tells the thread to end and waits for it, then releases the socket.
    // Idempotent. Must not run in the connection thread itself.
    void Stop();

    // Error recording: stores message and code in place of the previous error,
    // sets the error flag, traces (second generation) and raises OnError.
    void RecordError(const std::string& message, TvxErrorCode code);

    // True in the connection thread of any connection (receive callbacks run there).
    static bool InConnectionThread();
    // True in this connection's own thread.
    bool InOwnThread() const;

private:
    // RecordError's two halves: the error stored (and the flag set), then
    // traced and raised.
    void StoreError(const std::string& message, TvxErrorCode code);
    void AnnounceError(const std::string& message, TvxErrorCode code);

    void Run();
    void ConnectStep();
    void ReceiveStep();
    void ReceiveInCaller();
    // ReceiveInCaller's receive, with receiveMutex_ held by the caller.
    void ReceiveInCallerLocked();
    void NoteCaller();
    bool CallerTalking() const;
    // Queues what one receive put in receiveBuffer_ (`got` bytes, or -1 with
    // the socket's `error`) and records what it shows. receiveMutex_ held.
    void QueueReceived(std::ptrdiff_t got, int error);
    std::size_t TakeQueued(std::span<std::uint8_t> buffer);  // lock_ held
    // Counts frames that did not decrypt, traces them (at most once per
    // connection and kInvalidFrameTraceIntervalMs) and ends the connection
    // at kMaxInvalidFrames.
    void NoteInvalidFrames(std::size_t count);
    // Traces the dropped frames not yet traced, once the interval has passed
    // (or at once with `now` true).
    void TraceInvalidFrames(bool now);
    // The connection thread itself ends the connection (too much unread,
    // too many invalid frames): records `message` with ecReceive, once;
    // bytes received afterwards are dropped and the loop closes the socket.
    void EndConnection(const std::string& message);
    void ErrorStep(platform::SocketErrorKind kind, int code);
    void ClearErrorFlag();
    void RaiseSendReceive();

    const ClientThreadSettings settings_;
    const ClientThreadEvents events_;
    const std::shared_ptr<platform::Clock> clock_;
    const std::unique_ptr<platform::TcpClientSocket> socket_;

    std::atomic<bool> terminate_{false};
    std::atomic<bool> connectRequest_{false};

    mutable std::mutex hostMutex_;
    std::string host_;
    int port_ = 0;

    mutable std::mutex errorMutex_;
    ConnectionError error_;

    // The lock guards the receive queue and the callback.
    mutable std::mutex lock_;
    std::vector<std::uint8_t> queue_;
    CipherFrameAssembler assembler_;  // receiveMutex_ held
    EthernetReceiveProc callback_ = nullptr;
    std::int32_t callbackContext_ = 0;

    // One receive at a time, so that the stream stays in order: the
    // connection thread's receive step, or a caller's (which only tries it).
    // Taken before lock_.
    std::mutex receiveMutex_;
    std::vector<std::uint8_t> receiveBuffer_;  // what one receive took; receiveMutex_ held

    // When a caller last sent or read (steady clock ticks): while a caller
    // talks and no callback is set, the thread leaves arriving bytes to the
    // caller's reads.
    std::atomic<std::chrono::steady_clock::rep> lastCallerUse_{0};
    // Set while this thread waits long on a quiet connection, watching for
    // bytes: a caller that starts talking wakes it (NoteCaller).
    std::atomic<bool> quietWait_{false};

    // Set when this thread ended the connection; the loop then closes the
    // socket (closeSocket_) and nothing received later is queued.
    std::atomic<bool> ended_{false};
    std::atomic<bool> closeSocket_{false};

    // Frames that did not decrypt: all of them, those not yet traced, and
    // when the last trace line was written.
    std::mutex invalidMutex_;
    std::size_t invalidFrames_ = 0;
    std::size_t invalidUntraced_ = 0;
    bool invalidTraced_ = false;
    std::uint32_t invalidTracedAt_ = 0;

    std::mutex stopMutex_;
    std::thread thread_;
};

}  // namespace corvane::transport
