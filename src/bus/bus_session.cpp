/*
 * Runs one TCP connection from connect to close and turns socket events into a small set of
 * statuses with an error text. Open must return kOk before Send, Receive or Drain have anything to
 * work on. After that a caller sends, then lets Receive pass each chunk to its callback until the
 * callback is satisfied, the time runs out or the connection ends. Chunk times come from NowMs,
 * which counts from the moment Open saw the connection made. Socket failures come back as return
 * values.
 */
#include "bus/bus_session.h"

#include <algorithm>

#include "platform/net/socket_errors.h"

namespace corvane::bus {
namespace {

// The longest a wait goes without looking whether the user asked to stop.
constexpr int kSliceMs = 50;
constexpr std::size_t kReadBlock = 4096;
constexpr int kConnectionReset = 10054;  // WSAECONNRESET

}  // namespace

std::string SocketErrorText(int code) { return platform::WinsockErrorMessage(code); }

// The link is kept by reference, so it must outlive the session.
BusSession::BusSession(BusLink& link) : link_(link) {}

BusSession::~BusSession() { Close(); }

// Close leaves the start time alone, so the count is meaningful only after an Open that returned
// kOk.
std::uint32_t BusSession::NowMs() const { return platform::ElapsedMs(openedAt_, link_.clock.TickMs()); }

BusSession::Status BusSession::Open(const std::string& ip, int port, int timeoutMs, std::string& error) {
    Close();
    socket_ = link_.makeSocket();
    const std::uint32_t start = link_.clock.TickMs();
    socket_->Open(std::string(), ip, port);
    for (;;) {
        if (link_.cancelled()) {
            Close();
            return Status::kCancelled;
        }
        // With a 120 ms limit and full slices the waits are 50, 50 and 20 ms: the last is cut to
        // what remains.
        const auto elapsed = static_cast<int>(platform::ElapsedMs(start, link_.clock.TickMs()));
        if (elapsed >= timeoutMs) {
            error = "no connection within " + std::to_string(timeoutMs) + " ms";
            Close();
            return Status::kTimedOut;
        }
        for (const platform::TcpClientEvent& event :
             socket_->WaitEvents(std::min(kSliceMs, timeoutMs - elapsed), true)) {
            if (event.type == platform::TcpClientEvent::Type::kConnected) {
                openedAt_ = link_.clock.TickMs();
                return Status::kOk;
            }
            if (event.type == platform::TcpClientEvent::Type::kError ||
                event.type == platform::TcpClientEvent::Type::kDisconnected) {
                // A plain disconnect carries no code here, so it ends as kFailed with the general
                // text.
                const int code = event.type == platform::TcpClientEvent::Type::kError ? event.code : 0;
                error = code != 0 ? SocketErrorText(code) : "the connection was closed";
                Close();
                if (code == platform::kWsaEconnrefused) return Status::kRefused;
                if (code == platform::kWsaEtimedout) return Status::kTimedOut;
                return Status::kFailed;
            }
        }
    }
}

// False can also mean that the first part of the bytes has already gone out.
bool BusSession::Send(std::span<const std::uint8_t> bytes, std::string& error) {
    if (!socket_ || !socket_->Connected()) {
        error = "the connection is closed";
        return false;
    }
    int code = 0;
    std::size_t sent = 0;
    // A socket's send buffer takes a bus check's few bytes at once; a longer
    // raw text is handed over in as many calls as the system wants.
    for (int tries = 0; sent < bytes.size() && tries < 100; ++tries) {
        sent += socket_->Send(bytes.subspan(sent), code);
        // A full send buffer is worth another try after a 1 ms pause; any other error code ends
        // the loop.
        if (sent < bytes.size() && code != 0 && code != platform::kWsaEwouldblock) break;
        if (sent < bytes.size()) link_.clock.SleepMs(1);
    }
    if (sent == bytes.size()) return true;
    error = code != 0 ? SocketErrorText(code) : "the bytes could not be sent";
    return false;
}

// Appends to the chunk, so bytes read before a failure stay in it. 5000 waiting bytes take two
// reads, 4096 and then 904, and the short one ends the loop.
bool BusSession::ReadWaiting(Chunk& chunk, std::string& error) {
    std::uint8_t buffer[kReadBlock];
    for (;;) {
        int code = 0;
        const std::ptrdiff_t got = socket_->Receive(std::span(buffer, sizeof buffer), code);
        if (got < 0) {
            error = SocketErrorText(code);
            return false;
        }
        if (got == 0) return true;
        chunk.bytes.insert(chunk.bytes.end(), buffer, buffer + got);
        if (static_cast<std::size_t>(got) < sizeof buffer) return true;
    }
}

BusSession::Status BusSession::Receive(int timeoutMs, const std::function<bool(const Chunk&)>& onChunk,
                                       std::string& error) {
    if (!socket_) {
        error = "the connection is closed";
        return Status::kClosed;
    }
    const std::uint32_t start = link_.clock.TickMs();
    for (;;) {
        if (link_.cancelled()) return Status::kCancelled;
        const auto elapsed = static_cast<int>(platform::ElapsedMs(start, link_.clock.TickMs()));
        // A limit of 0 returns here before anything is read, even when bytes are waiting.
        if (elapsed >= timeoutMs) return Status::kOk;
        bool ended = false;
        int endCode = 0;
        for (const platform::TcpClientEvent& event :
             socket_->WaitEvents(std::min(kSliceMs, timeoutMs - elapsed), true)) {
            if (event.type == platform::TcpClientEvent::Type::kDisconnected) ended = true;
            if (event.type == platform::TcpClientEvent::Type::kError) {
                ended = true;
                endCode = event.code;
            }
        }
        // What arrived before the end is still the bus's.
        Chunk chunk;
        // Stamped after the wait and before the read; all that one pass reads shares this time.
        chunk.atMs = NowMs();
        std::string readError;
        const bool read = ReadWaiting(chunk, readError);
        const bool satisfied = !chunk.bytes.empty() && onChunk(chunk);
        if (!read || ended || !socket_->Connected()) {
            // A satisfied callback outranks the connection's end: the reply is complete, so the
            // caller gets kOk.
            if (satisfied) return Status::kOk;  // the next exchange finds it closed
            // A "not connected" code is reported as an ordinary close.
            if (endCode != 0 && endCode != platform::kWsaEnotconn) {
                error = SocketErrorText(endCode);
                // A reset is the converter ending the connection too.
                return endCode == kConnectionReset ? Status::kClosed : Status::kFailed;
            }
            error = read ? "the converter closed the connection" : readError;
            return Status::kClosed;
        }
        if (satisfied) return Status::kOk;
    }
}

// A read error is dropped here; the count still covers what was read before it.
std::size_t BusSession::Drain() {
    if (!socket_ || !socket_->Connected()) return 0;
    Chunk chunk;
    std::string error;
    if (socket_->BytesWaiting() == 0) return 0;
    ReadWaiting(chunk, error);
    return chunk.bytes.size();
}

// Can be called repeatedly, or before any Open. Afterwards Send fails, Receive gives kClosed and
// Drain gives 0.
void BusSession::Close() {
    if (socket_) socket_->Close();
    socket_.reset();
}

}  // namespace corvane::bus
