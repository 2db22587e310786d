// A TCP client socket whose peer is the test: it connects when told to,
// hands out the bytes the test gives it, fails a receive on request, and
// records what was sent and which threads received. For the connection
// thread and the library without a network and without timing anything.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/tcp_client.h"

namespace corvane::transport::testing {

// What the test and the socket share; the connection thread owns the socket.
class ScriptedPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Connect on the socket's Open (else only when Connect is called).
    bool connectOnOpen = true;
    // Fail the socket's Open with this connect error (0: no failure).
    int refuseWith = 0;
    // Called (outside the lock) with every sent chunk.
    std::function<void(const Bytes&)> onSend;

    void Connect() {
        connected_ = true;
        Wake();
    }
    // Bytes for the socket to hand out.
    void Deliver(const Bytes& bytes) {
        {
            std::lock_guard lock(mutex_);
            incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
        }
        Wake();
    }
    // While held, the socket's wait does not report the bytes given: the
    // connection thread has not been woken for them yet.
    void HoldReadable(bool hold) {
        {
            std::lock_guard lock(mutex_);
            holdReadable_ = hold;
        }
        Wake();
    }
    // The next receive fails with `code`.
    void FailNextReceive(int code) {
        {
            std::lock_guard lock(mutex_);
            receiveError_ = code;
        }
        Wake();
    }

    bool Connected() const { return connected_; }
    // Bytes given and not yet received.
    std::size_t Waiting() {
        std::lock_guard lock(mutex_);
        return incoming_.size();
    }
    int Shutdowns() {
        std::lock_guard lock(mutex_);
        return shutdowns_;
    }
    std::vector<Bytes> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The threads that received (owner's Receive), and the caller's tries.
    std::vector<std::thread::id> Receivers() {
        std::lock_guard lock(mutex_);
        return receivers_;
    }
    int CallerReceives() {
        std::lock_guard lock(mutex_);
        return callerReceives_;
    }

private:
    friend class ScriptedSocket;

    void Wake() { changed_.notify_all(); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> connected_{false};
    bool connectPending_ = false;
    int refusePending_ = 0;
    std::deque<std::uint8_t> incoming_;
    bool holdReadable_ = false;
    int receiveError_ = 0;
    int shutdowns_ = 0;
    int callerReceives_ = 0;
    std::vector<Bytes> sent_;
    std::vector<std::thread::id> receivers_;
};

class ScriptedSocket final : public platform::TcpClientSocket {
public:
    explicit ScriptedSocket(std::shared_ptr<ScriptedPeer> peer) : peer_(std::move(peer)) {}

    void Open(const std::string&, const std::string&, int) override {
        std::lock_guard lock(peer_->mutex_);
        if (peer_->refuseWith != 0) {
            peer_->refusePending_ = peer_->refuseWith;
        } else if (peer_->connectOnOpen) {
            peer_->connectPending_ = true;
        }
    }

    std::vector<platform::TcpClientEvent> WaitEvents(int timeoutMs, bool) override {
        using Event = platform::TcpClientEvent;
        std::unique_lock lock(peer_->mutex_);
        auto ready = [this] {
            return peer_->connectPending_ || peer_->refusePending_ != 0 ||
                   (peer_->connected_ &&
                    ((!peer_->incoming_.empty() && !peer_->holdReadable_) || peer_->receiveError_ != 0));
        };
        peer_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), ready);
        if (peer_->refusePending_ != 0) {
            const int code = peer_->refusePending_;
            peer_->refusePending_ = 0;
            return {Event{Event::Type::kError, platform::SocketErrorKind::kConnect, code}};
        }
        if (peer_->connectPending_) {
            peer_->connectPending_ = false;
            peer_->connected_ = true;
            return {Event{Event::Type::kConnected}};
        }
        if (ready()) return {Event{Event::Type::kReadable}};
        return {};
    }

    bool Connected() const override { return peer_->connected_; }

    std::size_t BytesWaiting() override {
        std::lock_guard lock(peer_->mutex_);
        if (peer_->receiveError_ != 0) return 1;
        return peer_->incoming_.size();
    }

    std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, int& error) override {
        std::lock_guard lock(peer_->mutex_);
        peer_->receivers_.push_back(std::this_thread::get_id());
        return Take(buffer, error);
    }

    std::ptrdiff_t TryReceive(std::span<std::uint8_t> buffer, int& error) override {
        std::lock_guard lock(peer_->mutex_);
        ++peer_->callerReceives_;
        if (!peer_->connected_) {
            error = 0;
            return 0;
        }
        return Take(buffer, error);
    }

    std::size_t Send(std::span<const std::uint8_t> data, int& error) override {
        error = 0;
        std::function<void(const ScriptedPeer::Bytes&)> onSend;
        const ScriptedPeer::Bytes chunk(data.begin(), data.end());
        {
            std::lock_guard lock(peer_->mutex_);
            if (!peer_->connected_) {
                error = 10057;
                return 0;
            }
            peer_->sent_.push_back(chunk);
            onSend = peer_->onSend;
        }
        if (onSend) onSend(chunk);
        return data.size();
    }

    void Shutdown() override {
        {
            std::lock_guard lock(peer_->mutex_);
            ++peer_->shutdowns_;
            peer_->connected_ = false;
        }
        peer_->Wake();
    }

    void Close() override { peer_->connected_ = false; }

private:
    // peer_->mutex_ held.
    std::ptrdiff_t Take(std::span<std::uint8_t> buffer, int& error) {
        error = 0;
        if (peer_->receiveError_ != 0) {
            error = peer_->receiveError_;
            peer_->receiveError_ = 0;
            return -1;
        }
        std::size_t n = 0;
        while (n < buffer.size() && !peer_->incoming_.empty()) {
            buffer[n++] = peer_->incoming_.front();
            peer_->incoming_.pop_front();
        }
        return static_cast<std::ptrdiff_t>(n);
    }

    const std::shared_ptr<ScriptedPeer> peer_;
};

// A socket maker for LibraryOptions / ClientThreadSettings: each connection
// gets the next of `peers` (the last one again when they run out).
inline std::function<std::unique_ptr<platform::TcpClientSocket>()> ScriptedSockets(
    std::vector<std::shared_ptr<ScriptedPeer>> peers) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [peers = std::move(peers), next]() -> std::unique_ptr<platform::TcpClientSocket> {
        const std::size_t index = std::min(next->fetch_add(1), peers.size() - 1);
        return std::make_unique<ScriptedSocket>(peers[index]);
    };
}

}  // namespace corvane::transport::testing
