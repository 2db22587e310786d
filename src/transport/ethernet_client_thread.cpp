#include "transport/ethernet_client_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/net/socket_errors.h"
#include "platform/system/thread_util.h"

namespace corvane::transport {
namespace {

// One pass of the loop waits at most this long for socket activity.
constexpr int kLoopWaitMs = 10;

// While the connection is open and no caller talks on it, a pass waits this
// long where the socket can be woken: a request of another thread (connect,
// end, stop) wakes it, bytes and the peer closing end the wait by
// themselves. An open connection that nobody uses then costs four wake-ups
// a second instead of a hundred.
constexpr int kQuietWaitMs = 250;

// What a caller's read receives at most in one go.
constexpr std::size_t kCallerReceiveSize = 4096;
// The first generation's refused login, as the library reports it.
constexpr char kInvalidPassword[] = "Invalid Password";

// The connection whose thread this is; none in any other thread.
thread_local const TEthernetClientThread* tConnection = nullptr;

}  // namespace

bool IsHostName(const std::string& host) {
    return std::any_of(host.begin(), host.end(), [](char c) {
        const auto value = static_cast<signed char>(c);
        return value > 'A' && value < 'z';
    });
}

TEthernetClientThread::TEthernetClientThread(ClientThreadSettings settings, ClientThreadEvents events)
    : settings_(std::move(settings)),
      events_(std::move(events)),
      clock_(settings_.clock ? settings_.clock : platform::CreateSystemClock()),
      socket_(settings_.makeSocket ? settings_.makeSocket() : platform::CreateTcpClientSocket()),
      thread_([this] { Run(); }) {}

TEthernetClientThread::~TEthernetClientThread() { Stop(); }

bool TEthernetClientThread::InConnectionThread() { return tConnection != nullptr; }

bool TEthernetClientThread::InOwnThread() const { return tConnection == this; }

void TEthernetClientThread::RequestConnect(const std::string& host, int port) {
    {
        std::lock_guard lock(hostMutex_);
        host_ = host;
        port_ = port;
    }
    connectRequest_ = true;
    socket_->Wake();
}

bool TEthernetClientThread::IsConnected() const { return socket_->Connected(); }

bool TEthernetClientThread::ErrorFlag() const {
    std::lock_guard lock(errorMutex_);
    return error_.flag;
}

ConnectionError TEthernetClientThread::Error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

std::string TEthernetClientThread::HostText() const {
    std::lock_guard lock(hostMutex_);
    return host_;
}

void TEthernetClientThread::ClearErrorFlag() {
    std::lock_guard lock(errorMutex_);
    error_.flag = false;
}

void TEthernetClientThread::RecordError(const std::string& message, TvxErrorCode code) {
    StoreError(message, code);
    AnnounceError(message, code);
}

void TEthernetClientThread::StoreError(const std::string& message, TvxErrorCode code) {
    std::lock_guard lock(errorMutex_);
    error_.message = message;
    error_.code = code;
    error_.flag = true;
    error_.recorded = true;
}

void TEthernetClientThread::AnnounceError(const std::string& message, TvxErrorCode code) {
    if (settings_.traceError) settings_.traceError(message);
    if (events_.OnError) events_.OnError(*this, message, code, -1);
}

void TEthernetClientThread::RaiseSendReceive() {
    if (events_.OnSendReceive) events_.OnSendReceive(*this, -1);
}

bool TEthernetClientThread::Send(std::span<const std::uint8_t> data) {
    if (!IsConnected()) {
        RecordError("Client is not connected", TvxErrorCode::ecNotConnected);
        return false;
    }
    ClearErrorFlag();
    NoteCaller();  // the caller will read the reply
    int error = 0;
    const std::size_t accepted = socket_->Send(data, error);
    RaiseSendReceive();
    if (accepted != data.size()) {
        // The socket's own error comes first; the short count replaces it.
        if (error != 0) ErrorStep(platform::SocketErrorKind::kSend, error);
        RecordError("Can not send all data", TvxErrorCode::ecSendIncomplete);
    }
    return !ErrorFlag();
}

std::size_t TEthernetClientThread::Take(std::span<std::uint8_t> buffer) {
    {
        std::lock_guard lock(lock_);
        if (!queue_.empty()) return TakeQueued(buffer);
    }
    ReceiveInCaller();
    std::lock_guard lock(lock_);
    return TakeQueued(buffer);
}

std::size_t TEthernetClientThread::TakeQueued(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), queue_.size());
    if (n == 0) return 0;
    std::copy_n(queue_.begin(), n, buffer.begin());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t TEthernetClientThread::Queued() {
    ReceiveInCaller();
    std::lock_guard lock(lock_);
    return queue_.size();
}

void TEthernetClientThread::Empty() {
    // Bytes the socket holds count as received, whether the caller talks
    // (this thread then leaves them there) or not (this thread may not have
    // been woken for them yet). A receive of the connection thread in
    // progress is waited for, so that what it takes is dropped as well
    // (Winsock's wait cannot leave arriving bytes to the caller); never a
    // receive callback, which takes every chunk itself.
    bool callback = false;
    {
        std::lock_guard lock(lock_);
        callback = callback_ != nullptr;
    }
    std::unique_lock receiving(receiveMutex_, std::defer_lock);
    if (!InOwnThread() && !callback) {
        receiving.lock();
        NoteCaller();
        ReceiveInCallerLocked();
    }
    std::lock_guard lock(lock_);
    queue_.clear();  // keeps its capacity
}

void TEthernetClientThread::SetCallback(EthernetReceiveProc callback, std::int32_t context) {
    std::lock_guard lock(lock_);
    callback_ = callback;
    callbackContext_ = context;
}

void TEthernetClientThread::NoteCaller() {
    lastCallerUse_ = std::chrono::steady_clock::now().time_since_epoch().count();
    // The thread's long wait watches for bytes, which are the caller's now:
    // it is woken to wait as a talking caller needs.
    if (quietWait_.load() && quietWait_.exchange(false)) socket_->Wake();
}

bool TEthernetClientThread::CallerTalking() const {
    {
        // A callback takes every chunk in this thread, so it always watches.
        std::lock_guard lock(lock_);
        if (callback_ != nullptr) return false;
    }
    const auto since = std::chrono::steady_clock::duration(std::chrono::steady_clock::now().time_since_epoch().count() -
                                                           lastCallerUse_.load());
    return since < std::chrono::milliseconds(kLoopWaitMs);
}

void TEthernetClientThread::Disconnect() {
    socket_->Shutdown();
    ClearErrorFlag();
}

void TEthernetClientThread::Stop() {
    std::lock_guard lock(stopMutex_);
    terminate_ = true;
    socket_->Wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    socket_->Close();
    TraceInvalidFrames(true);
}

void TEthernetClientThread::Run() {
    tConnection = this;
    platform::SetCurrentThreadName("EthernetClientThread");
    while (!terminate_) {
        try {
            if (connectRequest_.exchange(false)) ConnectStep();
            if (closeSocket_.exchange(false)) socket_->Close();
            TraceInvalidFrames(false);
            // While a caller talks on the connection it takes the replies
            // itself (see Take): arriving bytes then need not wake this
            // thread as well, only the peer closing or an error does.
            const bool talking = CallerTalking();
            const bool quiet = !talking && socket_->Wakeable() && socket_->Connected();
            quietWait_ = quiet;
            // A caller that began to talk since `talking` was read has not
            // seen the flag: it is looked at once more.
            if (quiet && CallerTalking()) continue;
            const auto events = socket_->WaitEvents(quiet ? kQuietWaitMs : kLoopWaitMs, !talking);
            quietWait_ = false;
            for (const platform::TcpClientEvent& event : events) {
                switch (event.type) {
                    case platform::TcpClientEvent::Type::kConnected:
                        if (events_.OnConnect) events_.OnConnect(*this, -1);
                        break;
                    case platform::TcpClientEvent::Type::kDisconnected:
                        if (events_.OnDisconnect) events_.OnDisconnect(*this, -1);
                        break;
                    case platform::TcpClientEvent::Type::kReadable:
                        ReceiveStep();
                        break;
                    case platform::TcpClientEvent::Type::kError:
                        ErrorStep(event.kind, event.code);
                        break;
                }
            }
        } catch (const std::exception& e) {
            RecordError(e.what(), TvxErrorCode::ecGeneral);
        } catch (...) {
            RecordError("Unknown exception", TvxErrorCode::ecGeneral);
        }
    }
}

void TEthernetClientThread::ConnectStep() {
    std::string host;
    int port;
    {
        std::lock_guard lock(hostMutex_);
        host = host_;
        port = port_;
    }
    if (settings_.generation == 2) platform::SetCurrentThreadName("EthernetClientThread (" + host + ")");
    ClearErrorFlag();
    ended_ = false;
    closeSocket_ = false;
    {
        std::lock_guard lock(invalidMutex_);
        invalidFrames_ = 0;
        invalidUntraced_ = 0;
        invalidTraced_ = false;
    }
    if (IsHostName(host)) {
        socket_->Open(host, std::string(), port);
    } else {
        socket_->Open(std::string(), host, port);
    }
}

void TEthernetClientThread::ErrorStep(platform::SocketErrorKind kind, int code) {
    TvxErrorCode vxCode = TvxErrorCode::ecGeneral;
    if (kind == platform::SocketErrorKind::kConnect) vxCode = TvxErrorCode::ecConnect;
    if (kind == platform::SocketErrorKind::kReceive) vxCode = TvxErrorCode::ecReceive;
    RecordError(platform::WinsockErrorMessage(code), vxCode);
}

void TEthernetClientThread::ReceiveStep() {
    std::lock_guard receiving(receiveMutex_);
    // A caller's read may have taken the bytes since the socket was ready.
    const std::size_t waiting = std::min(socket_->BytesWaiting(), kMaxReceiveChunk);
    if (waiting == 0) return;

    EthernetReceiveProc callback;
    std::int32_t context;
    {
        std::lock_guard lock(lock_);
        callback = callback_;
        context = callbackContext_;
    }

    // The socket is read (and a frame deciphered) outside the queue's lock,
    // which only covers putting the bytes in the queue: a caller polling the
    // queue never waits for a system call of this thread.
    int error = 0;
    if (receiveBuffer_.size() < waiting) receiveBuffer_.resize(waiting);
    const std::ptrdiff_t got = socket_->Receive(std::span(receiveBuffer_.data(), waiting), error);

    if (callback != nullptr) {
        if (got < 0) {
            ErrorStep(platform::SocketErrorKind::kReceive, error);
            socket_->Shutdown();
            return;
        }
        const std::span<std::uint8_t> chunk(receiveBuffer_.data(), static_cast<std::size_t>(got));
        if (settings_.generation == 1) {
            if (StartsWithLoginRefusal(chunk)) RecordError(kInvalidPassword, TvxErrorCode::ecConnect);
            Scramble(chunk, settings_.scrambleByte);
        }
        callback(context, chunk.data(), static_cast<std::int32_t>(chunk.size()));
        RaiseSendReceive();
        return;
    }
    QueueReceived(got, error);
}

void TEthernetClientThread::ReceiveInCaller() {
    // A receive callback that reads or flushes runs here in this connection's
    // own thread, inside the receive step that holds receiveMutex_: trying
    // that mutex again from the thread that holds it would be undefined, and
    // the receive step takes the bytes anyway.
    if (InOwnThread()) return;
    // Never waits: left to the connection thread while it is receiving (or
    // running a receive callback that reads), and whenever a callback is set.
    NoteCaller();
    std::unique_lock receiving(receiveMutex_, std::try_to_lock);
    if (receiving.owns_lock()) ReceiveInCallerLocked();
}

void TEthernetClientThread::ReceiveInCallerLocked() {
    {
        std::lock_guard lock(lock_);
        if (callback_ != nullptr) return;
    }
    if (receiveBuffer_.size() < kCallerReceiveSize) receiveBuffer_.resize(kCallerReceiveSize);
    int error = 0;
    const std::ptrdiff_t got = socket_->TryReceive(std::span(receiveBuffer_), error);
    // Nothing waiting, or the peer closed (which the connection thread reports).
    if (got == 0) return;
    QueueReceived(got, error);
}

void TEthernetClientThread::QueueReceived(std::ptrdiff_t got, int error) {
    // Ended by this thread: whatever still arrives is dropped.
    if (ended_) return;
    const auto count = static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0));
    const std::span<std::uint8_t> chunk(receiveBuffer_.data(), count);
    bool refused = false;
    bool overflow = false;
    std::size_t malformed = 0;
    if (settings_.generation == 1) {
        refused = !chunk.empty() && StartsWithLoginRefusal(chunk);
        std::lock_guard lock(lock_);
        // A refusal is stored with its bytes, under the queue's lock: a login
        // that sees the reply in the queue sees its error too, and one that
        // sees the error first finds the reply when it looks at the queue.
        if (refused) StoreError(kInvalidPassword, TvxErrorCode::ecConnect);
        queue_.insert(queue_.end(), chunk.begin(), chunk.end());
        overflow = queue_.size() > kMaxUnreadBytes;
    } else if (!chunk.empty() && settings_.cipher) {
        assembler_.Append(chunk);
        std::vector<std::uint8_t> plain;
        malformed = assembler_.Drain(*settings_.cipher, plain).malformed;
        std::lock_guard lock(lock_);
        queue_.insert(queue_.end(), plain.begin(), plain.end());
        overflow = queue_.size() > kMaxUnreadBytes;
    }
    // Recorded after the bytes are queued, so that whoever sees the error also
    // sees the bytes that caused it.
    if (got < 0) {
        ErrorStep(platform::SocketErrorKind::kReceive, error);
        socket_->Shutdown();
    }
    if (refused) AnnounceError(kInvalidPassword, TvxErrorCode::ecConnect);
    if (malformed > 0) NoteInvalidFrames(malformed);
    if (overflow) {
        EndConnection("Connection ended: more than " + std::to_string(kMaxUnreadBytes) +
                      " bytes received and not read");
    }
    RaiseSendReceive();
}

void TEthernetClientThread::NoteInvalidFrames(std::size_t count) {
    bool limit;
    {
        std::lock_guard lock(invalidMutex_);
        invalidFrames_ += count;
        invalidUntraced_ += count;
        limit = invalidFrames_ >= kMaxInvalidFrames;
    }
    TraceInvalidFrames(limit);
    if (limit) EndConnection("Connection ended: " + std::to_string(kMaxInvalidFrames) + " invalid frames received");
}

void TEthernetClientThread::TraceInvalidFrames(bool now) {
    std::size_t untraced = 0;
    {
        std::lock_guard lock(invalidMutex_);
        if (invalidUntraced_ == 0) return;
        const std::uint32_t tick = clock_->TickMs();
        if (!now && invalidTraced_ && platform::ElapsedMs(invalidTracedAt_, tick) < kInvalidFrameTraceIntervalMs) {
            return;
        }
        untraced = invalidUntraced_;
        invalidUntraced_ = 0;
        invalidTraced_ = true;
        invalidTracedAt_ = tick;
    }
    if (settings_.traceError) {
        settings_.traceError("Dropped " + std::to_string(untraced) + " invalid frame(s) from " + HostText());
    }
}

void TEthernetClientThread::EndConnection(const std::string& message) {
    if (ended_.exchange(true)) return;
    closeSocket_ = true;
    socket_->Shutdown();  // wakes this connection's thread, which then closes the socket
    RecordError(message, TvxErrorCode::ecReceive);
}

}  // namespace corvane::transport
