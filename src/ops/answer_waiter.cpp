#include "ops/answer_waiter.h"

#include <algorithm>
#include <array>

#include "discovery/discovery.h"
#include "discovery/reply_decoder.h"

namespace corvane::ops {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
// A request the system would not take (a full send buffer) is tried again
// this much later.
constexpr auto kSendRetry = std::chrono::milliseconds(10);
constexpr auto kGather = std::chrono::milliseconds(AnswerWaiter::kGatherMs);
// How long the loopback wake-up socket has to show it works.
constexpr int kWakeProbeMs = 200;
// Without it, the thread looks this often for waits added meanwhile.
constexpr long kUnwokenLookMs = 50;

}  // namespace

AnswerWaiter::AnswerWaiter(platform::SocketApi& sockets, std::uint32_t fromAddress)
    : api_(sockets), fromAddress_(fromAddress) {}

AnswerWaiter::~AnswerWaiter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    WakeThread();
    if (thread_.joinable()) thread_.join();
    CloseSockets();
}

bool AnswerWaiter::OpenSockets() {
    if (opened_) return !sockets_.empty();
    opened_ = true;
    if (!api_.Startup()) return false;
    const auto addresses = api_.LocalIpv4Addresses();
    for (const std::uint32_t address : addresses.value_or(std::vector<std::uint32_t>{})) {
        if (fromAddress_ != 0 && address != fromAddress_) continue;
        if (sockets_.size() >= static_cast<std::size_t>(discovery::Discovery::kMaxSockets)) break;
        const platform::SocketHandle handle = api_.CreateUdp();
        if (handle == platform::kInvalidSocket) continue;
        if (!api_.Bind(handle, {address, 0}) || !api_.EnableBroadcast(handle)) {
            api_.Close(handle);
            continue;
        }
        api_.SetNonBlocking(handle);
        api_.SetReceiveBuffer(handle, discovery::Discovery::kReceiveBufferBytes);
        sockets_.push_back({address, handle});
        handles_.push_back(handle);
    }
    return !sockets_.empty();
}

void AnswerWaiter::CloseSockets() {
    for (const Socket& socket : sockets_) api_.Close(socket.handle);
    for (const platform::SocketHandle handle : {wake_, wakeSender_}) {
        if (handle != platform::kInvalidSocket) api_.Close(handle);
    }
    const bool started = opened_;
    sockets_.clear();
    handles_.clear();
    wake_ = wakeSender_ = platform::kInvalidSocket;
    opened_ = false;
    if (started) api_.Cleanup();
}

AnswerWaiter::Ticket AnswerWaiter::Add(std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs,
                                       std::uint32_t repeatMs, Clock::time_point now) {
    Entry entry;
    entry.ticket = nextTicket_++;
    entry.address = address;
    entry.mac = mac;
    entry.repeat = std::chrono::milliseconds(repeatMs);
    entry.nextRequest = now;  // the first request at once
    entry.deadline = now + std::chrono::milliseconds(timeoutMs);
    entries_.push_back(std::move(entry));
    return entries_.back().ticket;
}

void AnswerWaiter::Receive() {
    std::array<std::uint8_t, discovery::Discovery::kReceiveBufferSize> buffer{};
    for (const Socket& socket : sockets_) {
        for (int taken = 0; taken < discovery::Discovery::kDatagramsPerPass; ++taken) {
            platform::Ipv4Endpoint source;
            const auto length = api_.ReceiveFrom(socket.handle, buffer, source);
            if (!length) break;
            const auto decoded = discovery::DecodeReply(std::span<const std::uint8_t>(buffer.data(), *length));
            if (!decoded) continue;
            for (Entry& entry : entries_) {
                // Only the awaited MAC from the awaited address: anybody
                // else claiming the MAC is not the converter waited for.
                if (entry.ended || entry.mac != decoded->item.MacAddress || source.address != entry.address) continue;
                FoundConverter found{decoded->item, {}};
                found.item.IpAddress = platform::FormatIpv4(source.address);
                found.item.HeardOn = platform::FormatIpv4(socket.local);
                entry.answer = std::move(found);
                entry.ended = true;
            }
        }
    }
    if (wake_ != platform::kInvalidSocket) {
        platform::Ipv4Endpoint source;
        while (api_.ReceiveFrom(wake_, buffer, source)) {
        }
    }
}

AnswerWaiter::Clock::duration AnswerWaiter::Step(Clock::time_point now) {
    Receive();
    Clock::time_point next = now + std::chrono::hours(1);
    for (Entry& entry : entries_) {
        if (entry.ended) continue;
        if (now >= entry.deadline) {
            entry.ended = true;
            continue;
        }
        // The requests due within kGather go out together, a little early,
        // so that the waits of many jobs wake the thread once per round
        // rather than once per request.
        if (now + kGather >= entry.nextRequest) {
            // From the socket whose address shares the longest prefix with
            // the converter's (the first of equals), as a search sends.
            const Socket* nearest = nullptr;
            int longest = -1;
            for (const Socket& socket : sockets_) {
                const std::uint32_t differ = socket.local ^ entry.address;
                int common = 0;
                while (common < 32 && (differ & (0x80000000u >> common)) == 0) ++common;
                if (common > longest) {
                    longest = common;
                    nearest = &socket;
                }
            }
            const bool sent = nearest == nullptr ||
                              api_.SendTo(nearest->handle, discovery::kDiscoveryRequest,
                                          {entry.address, discovery::kDiscoveryPort});
            entry.nextRequest = sent ? std::max(entry.nextRequest, now) + entry.repeat : now + kSendRetry;
        }
        next = std::min({next, entry.nextRequest, entry.deadline});
    }
    return std::max<Clock::duration>(next - now, Clock::duration::zero());
}

bool AnswerWaiter::Ended(Ticket ticket) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [ticket](const Entry& e) { return e.ticket == ticket; });
    return found == entries_.end() || found->ended;
}

std::optional<FoundConverter> AnswerWaiter::Take(Ticket ticket) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [ticket](const Entry& e) { return e.ticket == ticket; });
    if (found == entries_.end()) return std::nullopt;
    std::optional<FoundConverter> answer = std::move(found->answer);
    entries_.erase(found);
    return answer;
}

std::size_t AnswerWaiter::EndedCount() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.ended; }));
}

void AnswerWaiter::WakeThread() {
    static constexpr std::uint8_t kWake[] = {0};
    if (wakeSender_ != platform::kInvalidSocket) api_.SendTo(wakeSender_, kWake, wakeEndpoint_);
}

void AnswerWaiter::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::size_t endedBefore = EndedCount();
        const Clock::duration wait = Step(Clock::now());
        // The jobs are woken only when a wait of theirs has ended.
        if (EndedCount() != endedBefore) ended_.notify_all();
        // Rounded up: a request is never sent before it is due.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        // Without the wake-up socket a new wait's later requests wait for
        // the next look (its first one its caller sends).
        if (wake_ == platform::kInvalidSocket) ms = std::min<decltype(ms)>(ms, kUnwokenLookMs);
        lock.unlock();
        api_.WaitReadable(handles_, static_cast<int>(ms));
        lock.lock();
    }
}

std::optional<FoundConverter> AnswerWaiter::Wait(std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs,
                                                 std::uint32_t repeatMs, const std::atomic<bool>* stop) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        OpenSockets();
        wake_ = api_.CreateUdp();
        wakeSender_ = api_.CreateUdp();
        std::optional<platform::Ipv4Endpoint> bound;
        if (wake_ != platform::kInvalidSocket && wakeSender_ != platform::kInvalidSocket &&
            api_.Bind(wake_, {kLoopback, 0}) && api_.SetNonBlocking(wake_)) {
            bound = api_.LocalEndpoint(wake_);
        }
        // Tried once: a network namespace may have its loopback down.
        static constexpr std::uint8_t kProbe[] = {0};
        std::array<std::uint8_t, 4> probe{};
        platform::Ipv4Endpoint from;
        const platform::SocketHandle wake[] = {wake_};
        if (bound && !(api_.SendTo(wakeSender_, kProbe, *bound) && api_.WaitReadable(wake, kWakeProbeMs) &&
                       api_.ReceiveFrom(wake_, probe, from))) {
            bound.reset();
        }
        if (bound) {
            wakeEndpoint_ = *bound;
            handles_.push_back(wake_);
        } else {
            for (platform::SocketHandle* handle : {&wake_, &wakeSender_}) {
                if (*handle != platform::kInvalidSocket) api_.Close(*handle);
                *handle = platform::kInvalidSocket;
            }
        }
        thread_ = std::thread([this] { Run(); });
    }
    const Ticket ticket = Add(address, mac, timeoutMs, repeatMs, Clock::now());
    const std::size_t endedBefore = EndedCount();
    Step(Clock::now());  // its first request at once
    if (EndedCount() != endedBefore) ended_.notify_all();
    WakeThread();
    if (stop == nullptr) {
        ended_.wait(lock, [&] { return Ended(ticket); });
    } else {
        // Looked at a few times a second: a wait nobody needs any more ends.
        while (!Ended(ticket)) {
            if (stop->load()) {
                Take(ticket);
                return std::nullopt;
            }
            ended_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    return Take(ticket);
}

}  // namespace corvane::ops
