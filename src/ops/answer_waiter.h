// The wait of many jobs for restarted converters to answer again, done by
// one thread: it asks each awaited address every repeat period from one set
// of sockets and hands each job its converter's answer. A hundred waiting
// jobs then wake the processor a few times a second, not four hundred (each
// job's own search woke it at every request it sent). What is asked and when
// is the same as a job's own search: a request to the address at once, then
// one every repeat period, until the converter with the MAC answers there
// or the time is up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ops/found_converter.h"
#include "platform/net/sockets.h"

namespace corvane::ops {

class AnswerWaiter {
public:
    using Clock = std::chrono::steady_clock;
    // Requests due within this much are sent together (a little early).
    static constexpr int kGatherMs = 20;

    // `fromAddress`: only this local address's socket (0: every local
    // address). The sockets are opened at the first wait.
    AnswerWaiter(platform::SocketApi& sockets, std::uint32_t fromAddress);
    ~AnswerWaiter();
    AnswerWaiter(const AnswerWaiter&) = delete;
    AnswerWaiter& operator=(const AnswerWaiter&) = delete;

    // Asks `address` every `repeatMs` until the converter with `mac` answers
    // from there, at most `timeoutMs`; a reply from another address counts
    // for nothing, whatever MAC it claims. Blocks the caller meanwhile. Any
    // thread.
    // Ends early, without an answer, once `stop` (when given) is set.
    std::optional<FoundConverter> Wait(std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs,
                                       std::uint32_t repeatMs, const std::atomic<bool>* stop = nullptr);

    // The waiting thread's steps, for tests (no thread is started by them).
    using Ticket = std::uint64_t;
    // Opens the sockets when they are not open; false when none could be.
    bool OpenSockets();
    Ticket Add(std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs, std::uint32_t repeatMs,
               Clock::time_point now);
    // Takes every datagram waiting, sends the requests due at `now`, ends
    // the waits whose time is up; the time until the next thing due.
    Clock::duration Step(Clock::time_point now);
    // Whether the wait has ended, and its answer.
    bool Ended(Ticket ticket) const;
    std::optional<FoundConverter> Take(Ticket ticket);

private:
    struct Entry {
        Ticket ticket = 0;
        std::uint32_t address = 0;
        std::string mac;
        Clock::duration repeat{};
        Clock::time_point nextRequest;
        Clock::time_point deadline;
        bool ended = false;
        std::optional<FoundConverter> answer;
    };
    struct Socket {
        std::uint32_t local = 0;
        platform::SocketHandle handle = platform::kInvalidSocket;
    };

    void Run();
    std::size_t EndedCount() const;
    void Receive();
    void WakeThread();
    void CloseSockets();

    platform::SocketApi& api_;
    std::uint32_t fromAddress_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Entry> entries_;
    Ticket nextTicket_ = 1;
    std::vector<Socket> sockets_;
    std::vector<platform::SocketHandle> handles_;  // the sockets' and the wake-up socket's
    bool opened_ = false;
    // The thread sleeps on the sockets; a datagram to this loopback socket
    // wakes it for a new wait or the end.
    platform::SocketHandle wake_ = platform::kInvalidSocket;
    platform::SocketHandle wakeSender_ = platform::kInvalidSocket;
    platform::Ipv4Endpoint wakeEndpoint_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane::ops
