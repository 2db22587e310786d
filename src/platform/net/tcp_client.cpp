// The TCP client's state machine, the same on every system; the system calls
// are behind tcp::SystemCalls (tcp_client_posix.cpp, tcp_client_win.cpp).
#include "platform/net/tcp_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/net/ipv4.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tcp_client_calls.h"

namespace corvane::platform {
namespace {

// How long a send waits for room in a full send buffer before it gives up,
// and how long each wait for room lasts.
constexpr int kSendWaitMs = 5000;
constexpr int kSendRoomWaitMs = 50;

constexpr int kWsaEintr = 10004;

TcpClientEvent Event(TcpClientEvent::Type type) { return TcpClientEvent{type}; }

TcpClientEvent Error(SocketErrorKind kind, int code) {
    return TcpClientEvent{TcpClientEvent::Type::kError, kind, code};
}

class SystemResolver final : public HostResolver {
public:
    int LookUp(const std::string& name, std::uint32_t& address) override { return tcp::SystemLookUp(name, address); }
    bool RunDetached(const std::function<void()>& work) override { return tcp::StartDetached(work); }
};

// One host-name lookup, shared by the socket that asked for it and the
// thread that runs it. A socket that no longer waits for it lets go; the
// thread then fills it for nobody.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    std::uint32_t address = 0;
};

class TcpClient final : public TcpClientSocket {
public:
    TcpClient(std::unique_ptr<tcp::SystemCalls> calls, std::shared_ptr<HostResolver> resolver)
        : calls_(std::move(calls)), resolver_(std::move(resolver)) {}
    ~TcpClient() override { Close(); }

    void Open(const std::string& hostName, const std::string& address, int port) override {
        Close();
        pending_.clear();

        // A port outside 1 to 65535 would otherwise be cut to 16 bits and
        // reach some other port.
        if (port < 1 || port > 65535) {
            pending_.push_back(Error(SocketErrorKind::kConnect, kWsaEaddrnotavail));
            return;
        }
        if (!hostName.empty()) {
            StartLookUp(hostName, static_cast<std::uint16_t>(port));
            return;
        }
        const auto target = Ipv4::Parse(address);
        if (!target) {
            // Not a dotted address: nothing to connect to.
            pending_.push_back(Error(SocketErrorKind::kLookup, kWsaHostNotFound));
            return;
        }
        Connect(Ipv4Endpoint{target->Value(), static_cast<std::uint16_t>(port)}, pending_);
    }

    std::vector<TcpClientEvent> WaitEvents(int timeoutMs, bool watchReadable) override {
        std::vector<TcpClientEvent> events = std::move(pending_);
        pending_.clear();
        if (!events.empty()) return events;
        if (state_ == State::kIdle) {
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return events;
        }
        if (state_ == State::kLookingUp) {
            WaitForLookUp(timeoutMs, events);
            return events;
        }

        if (state_ == State::kConnecting) {
            const std::optional<int> result = calls_->WaitConnected(socket_, timeoutMs);
            if (!result) return events;
            if (*result == 0) {
                SetConnected(events);
            } else {
                events.push_back(Error(SocketErrorKind::kConnect, *result));
                Close();
            }
            return events;
        }

        if (!calls_->WaitReadable(socket_, timeoutMs, watchReadable)) return events;
        if (BytesWaiting() > 0) {
            events.push_back(Event(TcpClientEvent::Type::kReadable));
            return events;
        }
        // Readable with nothing to read: the peer closed, or the connection failed.
        std::uint8_t probe = 0;
        const tcp::IoResult peeked = calls_->Receive(socket_, std::span(&probe, 1), true);
        if (peeked.count > 0) {
            events.push_back(Event(TcpClientEvent::Type::kReadable));
        } else if (peeked.count == 0) {
            EndConnection();
            events.push_back(Event(TcpClientEvent::Type::kDisconnected));
        } else if (peeked.error != kWsaEwouldblock && peeked.error != kWsaEintr) {
            EndConnection();
            // After this side's own Shutdown, Winsock answers the probe with
            // 10058 (the socket was shut down) once the peer closes too: the
            // end of a connection we ended, no error of the connection's.
            if (!shutDown_) events.push_back(Error(SocketErrorKind::kDisconnect, peeked.error));
            events.push_back(Event(TcpClientEvent::Type::kDisconnected));
        }
        return events;
    }

    bool Connected() const override { return connected_; }

    bool Wakeable() const override { return calls_->CanWake(); }
    void Wake() override { calls_->Wake(); }

    std::size_t BytesWaiting() override {
        if (socket_ == tcp::kNoSocket) return 0;
        return calls_->BytesWaiting(socket_);
    }

    std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        if (socket_ == tcp::kNoSocket) {
            error = kWsaEnotconn;
            return -1;
        }
        if (buffer.empty()) return 0;
        const tcp::IoResult got = calls_->Receive(socket_, buffer, false);
        if (got.count >= 0) return got.count;
        if (got.error == kWsaEwouldblock) return 0;
        error = got.error;
        return -1;
    }

    std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) override {
        error = 0;
        std::unique_lock lock(socketMutex_, std::try_to_lock);
        if (!lock.owns_lock() || socket_ == tcp::kNoSocket || !connected_) return 0;
        return Receive(buffer, error);
    }

    std::size_t Send(std::span<const std::uint8_t> data, int& error) override {
        error = 0;
        std::lock_guard lock(socketMutex_);
        if (socket_ == tcp::kNoSocket || !connected_) {
            error = kWsaEnotconn;
            return 0;
        }
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
        while (sent < data.size()) {
            const tcp::IoResult n = calls_->Send(socket_, data.subspan(sent));
            if (n.count > 0) {
                sent += static_cast<std::size_t>(n.count);
                continue;
            }
            const int code = n.count < 0 ? n.error : kWsaEnotconn;
            if (code == kWsaEwouldblock && std::chrono::steady_clock::now() < deadline) {
                calls_->WaitWritable(socket_, kSendRoomWaitMs);
                continue;
            }
            error = code;
            break;
        }
        return sent;
    }

    void Shutdown() override {
        std::lock_guard lock(socketMutex_);
        connected_ = false;
        shutDown_ = true;
        if (socket_ != tcp::kNoSocket) calls_->Shutdown(socket_);
        calls_->Wake();  // the owner sees the end at once, whatever it waits for
    }

    void Close() override {
        std::lock_guard lock(socketMutex_);
        connected_ = false;
        shutDown_ = false;
        state_ = State::kIdle;
        lookUp_.reset();  // a lookup still running is abandoned
        if (socket_ != tcp::kNoSocket) {
            calls_->CloseSocket(socket_);
            socket_ = tcp::kNoSocket;
        }
    }

private:
    enum class State { kIdle, kLookingUp, kConnecting, kConnected };

    // Looks the name up in a thread of the resolver's (here, when it has
    // none to give); WaitEvents takes the result.
    void StartLookUp(const std::string& name, std::uint16_t port) {
        auto lookUp = std::make_shared<PendingLookup>();
        lookUp_ = lookUp;
        lookUpPort_ = port;
        state_ = State::kLookingUp;
        const std::function<void()> work = [resolver = resolver_, lookUp, name] {
            std::uint32_t address = 0;
            const int error = resolver->LookUp(name, address);
            {
                std::lock_guard lock(lookUp->mutex);
                lookUp->error = error;
                lookUp->address = address;
                lookUp->done = true;
            }
            lookUp->finished.notify_all();
        };
        if (!resolver_->RunDetached(work)) work();
    }

    // Waits up to `timeoutMs` for the lookup; once it is done, its failure or
    // the connect that follows goes to `events`.
    void WaitForLookUp(int timeoutMs, std::vector<TcpClientEvent>& events) {
        int error = 0;
        std::uint32_t address = 0;
        {
            std::unique_lock lock(lookUp_->mutex);
            const auto wait = std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
            if (!lookUp_->finished.wait_for(lock, wait, [this] { return lookUp_->done; })) return;
            error = lookUp_->error;
            address = lookUp_->address;
        }
        lookUp_.reset();
        state_ = State::kIdle;
        if (error != 0) {
            events.push_back(Error(SocketErrorKind::kLookup, error));
            return;
        }
        Connect(Ipv4Endpoint{address, lookUpPort_}, events);
    }

    // Opens a socket and starts the connect; what it found goes to `events`.
    void Connect(Ipv4Endpoint target, std::vector<TcpClientEvent>& events) {
        int error = 0;
        const tcp::Native socket = calls_->OpenSocket(error);
        if (socket == tcp::kNoSocket) {
            events.push_back(Error(SocketErrorKind::kConnect, error));
            return;
        }
        {
            std::lock_guard lock(socketMutex_);
            socket_ = socket;
        }
        switch (calls_->Connect(socket, target, error)) {
            case tcp::ConnectStart::kConnected:
                SetConnected(events);
                break;
            case tcp::ConnectStart::kInProgress:
                state_ = State::kConnecting;
                break;
            case tcp::ConnectStart::kFailed:
                events.push_back(Error(SocketErrorKind::kConnect, error));
                Close();
                break;
        }
    }

    void SetConnected(std::vector<TcpClientEvent>& events) {
        state_ = State::kConnected;
        connected_ = true;
        events.push_back(Event(TcpClientEvent::Type::kConnected));
    }

    // The peer is gone: stop watching the socket, keep it until Close.
    void EndConnection() {
        connected_ = false;
        state_ = State::kIdle;
    }

    const std::unique_ptr<tcp::SystemCalls> calls_;  // outlives the socket (Winsock stays started)
    const std::shared_ptr<HostResolver> resolver_;
    std::mutex socketMutex_;                         // Send/TryReceive/Shutdown against Close
    tcp::Native socket_ = tcp::kNoSocket;            // written by the owner thread under socketMutex_
    State state_ = State::kIdle;                     // owner thread only
    std::atomic<bool> connected_{false};
    std::atomic<bool> shutDown_{false};  // Shutdown ended the connection; cleared by Close
    std::vector<TcpClientEvent> pending_;  // owner thread only
    std::shared_ptr<PendingLookup> lookUp_;  // owner thread only, while looking up
    std::uint16_t lookUpPort_ = 0;           // owner thread only
};

}  // namespace

std::shared_ptr<HostResolver> SystemHostResolver() {
    static const auto resolver = std::make_shared<SystemResolver>();
    return resolver;
}

std::unique_ptr<TcpClientSocket> CreateTcpClientSocket() { return CreateTcpClientSocket(SystemHostResolver()); }

std::unique_ptr<TcpClientSocket> CreateTcpClientSocket(std::shared_ptr<HostResolver> resolver) {
    return std::make_unique<TcpClient>(tcp::CreateSystemCalls(), std::move(resolver));
}

}  // namespace corvane::platform
