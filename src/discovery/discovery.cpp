/*
 * Finds converters by sending a UDP request and listing the devices whose replies decode. Each
 * kind of search has the same frame: BeginSearch reopens the sockets and shows the progress
 * window, a loop sends requests and calls Pass, ListQueued drains what is left, and EndSearch
 * reports a full list. Replies go from the sockets into queued_, and from there through ReadReply
 * into devices_ and on to the listener. stopSearch_ ends the loops and is not cleared by
 * BeginSearch, so ResetList or SetStopSearch(false) has to come between a stopped search and the
 * next one.
 */
#include "discovery/discovery.h"

#include <algorithm>
#include <array>
#include <optional>

#include "discovery/reply_decoder.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/net/ipv4.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

namespace corvane::discovery {
namespace {

// Closes the progress window however the search ends.
class ProgressFinisher {
public:
    explicit ProgressFinisher(ports::ProgressView& progress) : progress_(progress) {}
    ~ProgressFinisher() { progress_.Finish(); }
    ProgressFinisher(const ProgressFinisher&) = delete;
    ProgressFinisher& operator=(const ProgressFinisher&) = delete;

private:
    ports::ProgressView& progress_;
};

// The converters listed in one scope, shown together at its end however it ends.
class RowBatch {
public:
    explicit RowBatch(ConverterListener& list) : list_(list) { list_.BeginRows(); }
    ~RowBatch() { list_.EndRows(); }
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;

private:
    ConverterListener& list_;
};

}  // namespace

Discovery::Discovery(DiscoveryPorts ports) : ports_(ports) {}

// Releases the handles only; the sockets interface itself is stopped by StopWinsock.
Discovery::~Discovery() { CloseSockets(); }

// The result speaks for the interface alone: a socket that cannot be opened shows its message, and
// this still returns true.
bool Discovery::StartWinsock() {
    if (!ports_.sockets.Startup()) {
        ShowError("WINSOCK_ERROR");
        return false;
    }
    OpenSockets();
    return true;
}

void Discovery::StopWinsock() {
    // The handles have to go while the interface still runs. The destructor then finds an empty
    // table.
    CloseSockets();
    ports_.sockets.Cleanup();
}

void Discovery::ShowError(const char* key) {
    ports_.messages.Show(ports_.texts.GetText(key), ports_.texts.GetText("ERROR"),
                         ports::MsgKind::Error, ports::kMsgOk, 0);
}

// Appends to the table without emptying it, so sockets already open are closed first, as
// BeginSearch does. A failure costs only the address it happened on; the others still get their
// socket.
void Discovery::OpenSockets() {
    const auto addresses = ports_.sockets.LocalIpv4Addresses();
    if (!addresses) {
        ShowError("HOSTNAME_ERROR");
        return;
    }
    platform::SocketApi& api = ports_.sockets;
    for (const std::uint32_t address : *addresses) {
        if (onlyLocal_ != 0 && address != onlyLocal_) continue;
        // The table holds 256 sockets; a host with more addresses searches
        // from its first 256.
        if (SocketCount() >= kMaxSockets) break;
        // Port 0 lets the system choose a free port for each socket; a reply sent back to the
        // request's source port arrives there.
        const platform::Ipv4Endpoint local{address, 0};
        const platform::SocketHandle handle = api.CreateUdp();
        if (handle == platform::kInvalidSocket) {
            ShowError("CREATE_SOCKET_ERROR");
            continue;
        }
        // The steps stop at the first failure, so one address gives one message. Without the
        // broadcast option the system refuses sends to the broadcast address.
        const char* failure = nullptr;
        if (!api.Bind(handle, local)) failure = "BIND_SOCKET_ERROR";
        else if (!api.EnableBroadcast(handle)) failure = "BROAD_CONFIG_ERROR";
        if (failure != nullptr) {
            api.Close(handle);
            ShowError(failure);
            continue;
        }
        // Pass reads each socket until nothing is waiting; on a blocking socket that last read
        // would hang the search.
        api.SetNonBlocking(handle);
        api.SetReceiveBuffer(handle, kReceiveBufferBytes);  // the system's size when refused
        // Both vectors grow and are cleared together: handles_ is the bare list that the wait
        // calls take.
        sockets_.push_back(SocketEntry{local, handle});
        handles_.push_back(handle);
    }
}

void Discovery::CloseSockets() {
    for (const SocketEntry& entry : sockets_) ports_.sockets.Close(entry.handle);
    sockets_.clear();
    handles_.clear();
}

std::vector<std::uint32_t> Discovery::SocketAddresses() const {
    std::vector<std::uint32_t> addresses;
    for (const SocketEntry& entry : sockets_) addresses.push_back(entry.local.address);
    return addresses;
}

// The listener is told first, while the items it was shown are still in devices_. Datagrams in
// queued_ and the sightings of unasked addresses are not touched here; BeginSearch and Search
// clear those.
void Discovery::ResetList() {
    ports_.list.Cleared();
    devices_.Clear();
    otherSources_.clear();
    otherSourceCount_ = 0;
    deviceCount_ = 0;
    stopSearch_ = false;
}

void Discovery::ShowSearchProgress() {
    ports::ProgressView& progress = ports_.progress;
    progress.SetLabelNumber(-1);
    progress.SetCancelVisible(true);
    progress.SetInfinite(true);
    progress.SetText(ports_.texts.GetText("SEARCHING"));
    progress.ShowNonModal();
}

void Discovery::BeginSearch() {
    limitReached_ = false;
    queued_.clear();  // left by a search that a failure ended
    // Reopening takes up the local addresses as they are now, and a changed SetOnlyLocalAddress.
    // It also discards datagrams that reached the old sockets after the last search.
    CloseSockets();
    OpenSockets();
    ShowSearchProgress();
}

void Discovery::EndSearch() {
    if (!limitReached_) return;
    const lang::Language searchTexts(lang::SearchTexts(), ports_.texts.LanguageNumber());
    std::string text = searchTexts.GetText("LIST_LIMIT");
    // A text without the placeholder is shown as it stands.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(kMaxListed));
    ports_.messages.Show(text, ports_.texts.GetText("FRM_CAPTION"), ports::MsgKind::Warning, ports::kMsgOk, 0);
}

bool Discovery::SendRequest(const SocketEntry& entry, platform::Ipv4Endpoint destination) {
    return ports_.sockets.SendTo(entry.handle, kDiscoveryRequest, destination);
}

bool Discovery::Pass() {
    // A cancel only raises the flag. The rest of the pass still runs, so replies that have already
    // arrived are queued.
    if (ports_.progress.IsCancelled()) stopSearch_ = true;
    bool received = false;
    for (const SocketEntry& entry : sockets_) {
        // Every datagram waiting, up to a bound: the replies of a large
        // network come in one burst, and whatever the socket's receive buffer
        // cannot hold until the next pass is lost. They are queued, and
        // listed below a batch at a time.
        for (int taken = 0; taken < kDatagramsPerPass; ++taken) {
            // The slot is made first so that the datagram is received straight into the queue
            // without a copy. When nothing is waiting the slot is taken back and the next socket
            // has its turn; a datagram of length 0 still counts as received.
            Received& datagram = queued_.emplace_back();
            const auto length = ports_.sockets.ReceiveFrom(entry.handle, datagram.bytes, datagram.source);
            if (!length) {
                queued_.pop_back();
                break;
            }
            received = true;
            datagram.length = *length;
            datagram.heardOn = entry.local.address;
        }
    }
    // The queue in the order received, until a batch of new rows is listed;
    // repeated replies and malformed datagrams cost no row.
    const int rowsBefore = deviceCount_;
    // With an empty queue the listener is not bothered with a batch. If 300 replies from new
    // converters are waiting and no more come, three passes list 128, 128 and 44 rows.
    if (!queued_.empty()) {
        RowBatch batch(ports_.list);
        while (!queued_.empty() && deviceCount_ - rowsBefore < kRowsPerPass) {
            const Received& datagram = queued_.front();
            ReadReply(std::span<const std::uint8_t>(datagram.bytes.data(), datagram.length), datagram.source,
                      datagram.heardOn);
            // Removed only now, because the span given to ReadReply points into this element.
            queued_.pop_front();
        }
    }
    // The batch above is closed by now, so the window messages are handled with its rows already
    // shown.
    ports_.events.ProcessMessages();
    // True for a queue not yet empty makes the loops call again without sleeping, so the backlog
    // is listed at full speed.
    return received || !queued_.empty();
}

// Unlike Pass it has no row bound and handles no window messages. It also runs after a cancel, so
// what was received is still listed.
void Discovery::ListQueued() {
    RowBatch batch(ports_.list);
    while (!queued_.empty()) {
        const Received& datagram = queued_.front();
        ReadReply(std::span<const std::uint8_t>(datagram.bytes.data(), datagram.length), datagram.source,
                  datagram.heardOn);
        queued_.pop_front();
    }
}

void Discovery::WaitForTraffic(std::uint32_t remainingMs) {
    if (remainingMs == 0) return;
    // The wait calls take a signed int; a longer time is cut to its largest value instead of
    // turning negative.
    const int wait = static_cast<int>(std::min<std::uint32_t>(remainingMs, 0x7FFFFFFF));
    ports::ProgressView& progress = ports_.progress;
    if (ports_.events.WaitForEvents(handles_, wait, [&progress] { return progress.IsCancelled(); })) return;
    // Reached when the pump reports that it could not do the wait. With 450 ms remaining this
    // sleeps 20 ms at most, and the caller's next Pass handles the window messages.
    ports_.sockets.WaitReadable(handles_, std::min(wait, kPassWaitMs));
}

// The inner scope closes the progress window before EndSearch, so the limit message does not
// appear while it is still open.
void Discovery::BroadcastSearch() {
    BeginSearch();
    {
        ProgressFinisher finisher(ports_.progress);
        BroadcastPasses();
        ListQueued();
    }
    EndSearch();
}

// The outer test is made only between cycles, and a cycle that has begun runs its full second: one
// begun at 9990 ms ends at about 10990 ms. Within a cycle Pass comes before the time test, so each
// request is followed by at least one read.
void Discovery::BroadcastPasses() {
    platform::Clock& clock = ports_.clock;
    const platform::Ipv4Endpoint broadcast{platform::kIpv4Broadcast, kDiscoveryPort};
    const std::uint32_t start = clock.TickMs();
    while (!stopSearch_ && platform::ElapsedMs(start, clock.TickMs()) < kSearchMs) {
        for (const SocketEntry& entry : sockets_) SendRequest(entry, broadcast);
        const std::uint32_t cycle = clock.TickMs();
        for (;;) {
            const bool received = Pass();
            const std::uint32_t elapsed = platform::ElapsedMs(cycle, clock.TickMs());
            if (stopSearch_ || elapsed >= kCycleMs) break;
            if (!received) WaitForTraffic(kCycleMs - elapsed);
        }
    }
}

void Discovery::SearchByIp(std::string_view ipText) {
    BeginSearch();
    {
        ProgressFinisher finisher(ports_.progress);
        SearchByIpPasses(ipText);
        ListQueued();
    }
    EndSearch();
}

void Discovery::SearchByIpPasses(std::string_view ipText) {
    platform::Clock& clock = ports_.clock;
    const platform::Ipv4Endpoint destination{platform::Ipv4::InetAddr(ipText), kDiscoveryPort};
    const std::uint32_t start = clock.TickMs();

    SendToAddress(destination.address);

    while (!stopSearch_) {
        if (ports_.progress.IsCancelled()) stopSearch_ = true;
        const std::uint32_t elapsed = platform::ElapsedMs(start, clock.TickMs());
        // The time-out raises the same flag as a cancel, and it stays up after the search. Pass
        // still runs once more below, for replies that came in during the last wait.
        if (elapsed > kSearchMs) stopSearch_ = true;
        const bool received = Pass();
        // The test above is "greater than", so the wait aims one millisecond past the limit: at
        // 9990 ms it is 11 ms. The min keeps the unsigned subtraction from wrapping.
        if (!stopSearch_ && !received) WaitForTraffic(kSearchMs + 1 - std::min(elapsed, kSearchMs));
    }
}

bool Discovery::SendToAddress(std::uint32_t destination) {
    bool all = true;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        const bool sameFirstByte = (sockets_[i].local.address >> 24) == (destination >> 24);
        // SendRequest stands before "&& all" so that an earlier failure does not skip the later
        // sends. Without sockets the result is true.
        if (sameFirstByte || i + 1 == sockets_.size()) all = SendRequest(sockets_[i], {destination, kDiscoveryPort}) && all;
    }
    return all;
}

platform::SocketApi::SendResult Discovery::SendToNearest(std::uint32_t destination) {
    const SocketEntry* nearest = nullptr;
    // Below any real count, so that a socket sharing no leading bit can still be chosen.
    int longest = -1;
    for (const SocketEntry& entry : sockets_) {
        const std::uint32_t differ = entry.local.address ^ destination;
        // The count stops at 32, which also keeps the shift below the width of the type.
        int common = 0;
        while (common < 32 && (differ & (0x80000000u >> common)) == 0) ++common;
        if (common > longest) {
            longest = common;
            nearest = &entry;
        }
    }
    // With no socket open the request counts as sent, so a plan goes on through its list instead
    // of retrying.
    if (nearest == nullptr) return platform::SocketApi::SendResult::kSent;
    return ports_.sockets.Send(nearest->handle, kDiscoveryRequest, {destination, kDiscoveryPort});
}

bool Discovery::Search(const SearchPlan& plan) {
    BeginSearch();
    expect_ = plan.expect;
    stopAtMac_ = plan.stopAtMac;
    // A set, so a MAC given twice counts once when wantedListed_ is compared with its size.
    wanted_ = {plan.stopWhenAllListed.begin(), plan.stopWhenAllListed.end()};
    wantedListed_ = 0;
    for (const std::string& mac : wanted_) {
        // ReadReply counts only new rows, so MACs listed by earlier searches are counted here.
        // When all of them are listed already and lingerMs is 0, the plan ends before its first
        // request.
        if (devices_.IndexOfMac(mac) != -1) ++wantedListed_;
    }
    asked_ = {plan.addresses.begin(), plan.addresses.end()};
    answered_.clear();
    unreachable_.clear();
    unaskedSightings_.clear();
    // Ignored for a broadcast: asked_ is empty then, and every new converter would be turned away.
    listOnlyAsked_ = plan.listOnlyAsked && !plan.addresses.empty();
    {
        ProgressFinisher finisher(ports_.progress);
        PlanPasses(plan);
        ListQueued();
    }
    // ReadReply also serves the other searches, and an expect_ left over would make it drop their
    // replies. This comes after ListQueued, which still needs the plan's rules. unreachable_ is
    // kept for the caller.
    expect_ = 0;
    stopAtMac_.clear();
    wanted_.clear();
    asked_.clear();
    answered_.clear();
    listOnlyAsked_ = false;
    const bool cancelled = ports_.progress.IsCancelled();
    EndSearch();
    return !cancelled;
}

void Discovery::PlanPasses(const SearchPlan& plan) {
    platform::Clock& clock = ports_.clock;
    const bool broadcast = plan.addresses.empty();
    const std::uint32_t repeatMs = broadcast ? kCycleMs : plan.repeatMs;
    // 64 bits wide, so that the product with the elapsed milliseconds below cannot overflow.
    const std::uint64_t rate = static_cast<std::uint64_t>(std::max(plan.ratePerSecond, 1));
    const std::size_t total = broadcast ? 1 : plan.addresses.size();
    const std::uint32_t start = clock.TickMs();
    std::uint32_t roundStart = start;
    std::size_t sent = 0;            // of this round
    std::uint32_t lastSentAt = start;
    std::optional<std::uint32_t> retryingSince;  // when a send the system would not take was first tried
    // The MAC to stop at has answered: anywhere for a broadcast, from an
    // asked address for a list.
    auto macAnswered = [&] {
        const int index = devices_.IndexOfMac(stopAtMac_);
        if (index == -1) return false;
        if (broadcast) return true;
        // The row keeps the address the MAC was first heard from. If it was listed from elsewhere
        // and later answers from an asked address, that address is found only among its other
        // sources.
        const std::string& first = devices_.GetItem(index).IpAddress;
        if (const auto ip = platform::Ipv4::Parse(first); ip && asked_.count(ip->Value())) return true;
        const auto others = otherSources_.find(stopAtMac_);
        if (others == otherSources_.end()) return false;
        return std::any_of(others->second.begin(), others->second.end(), [&](const std::string& other) {
            const auto ip = platform::Ipv4::Parse(other);
            return ip && asked_.count(ip->Value()) != 0;
        });
    };
    // deviceCount_ covers the whole list, so rows from earlier searches count towards expect_.
    // asked_ and answered_ are both sets, so an address repeated in the plan needs only one
    // answer.
    auto listedEnough = [&] {
        return (expect_ > 0 && deviceCount_ >= expect_) || (!stopAtMac_.empty() && macAnswered()) ||
               (!wanted_.empty() && wantedListed_ == wanted_.size()) ||
               (plan.stopWhenAllAnswered && !asked_.empty() && answered_.size() == asked_.size());
    };
    std::optional<std::uint32_t> enoughAt;  // when an early end was reached
    while (!stopSearch_) {
        const std::uint32_t now = clock.TickMs();
        const std::uint32_t elapsed = platform::ElapsedMs(start, now);
        if (ports_.progress.IsCancelled()) break;
        // Set once and then kept, so replies during the linger time do not prolong it.
        if (!enoughAt && listedEnough()) enoughAt = now;
        if (enoughAt && platform::ElapsedMs(*enoughAt, now) >= plan.lingerMs) break;
        // A list asked once is sent to its end even past the time-out: 10000 addresses at 500 a
        // second take about 20 s, so with a time-out of 10 s the search ends after about 21 s. A
        // repeated list or a broadcast stops at the time-out, even in the middle of a round.
        const bool allSent = sent >= total;
        // The end; a list asked once has a second for its last replies.
        if (!enoughAt && elapsed >= plan.timeoutMs &&
            (repeatMs > 0 || (allSent && platform::ElapsedMs(lastSentAt, now) >= kCycleMs))) {
            break;
        }
        // A round starts only after the one before is fully sent, so a list that takes longer than
        // repeatMs is followed directly by the next round.
        if (allSent && repeatMs > 0 && platform::ElapsedMs(roundStart, now) >= repeatMs) {
            roundStart = now;
            sent = 0;
        }
        // The requests due by now at the plan's rate (a broadcast is one).
        const std::uint32_t inRound = platform::ElapsedMs(roundStart, now);
        // The + 1 makes the first request due at once. At 500 a second, 10 ms into a round gives
        // 10 * 500 / 1000 + 1 = 6 requests due; after a slow pass the loop catches up in one go.
        const std::size_t due = std::min<std::size_t>(total, broadcast ? 1 : static_cast<std::size_t>(inRound * rate / 1000 + 1));
        for (; sent < due; ++sent) {
            if (broadcast) {
                for (const SocketEntry& entry : sockets_) {
                    SendRequest(entry, {platform::kIpv4Broadcast, kDiscoveryPort});
                }
            } else {
                const auto result = SendToNearest(plan.addresses[sent]);
                if (result == platform::SocketApi::SendResult::kUnreachable) {
                    // No route there: said once at the end, never waited on.
                    if (unreachable_.size() < static_cast<std::size_t>(kMaxListed)) {
                        unreachable_.push_back(plan.addresses[sent]);
                    }
                } else if (result == platform::SocketApi::SendResult::kBusy) {
                    // The socket's send buffer is full: requests to addresses
                    // that nobody holds wait there until the neighbour lookup
                    // gives up. The address is asked again after a pass, for
                    // kSendRetryMs at most.
                    if (!retryingSince) retryingSince = now;
                    // Leaving the loop here skips ++sent and the reset, so the same address comes
                    // next and its retry time keeps running. Once the time is used up the address
                    // counts as sent, and the next one gets a retry time of its own.
                    if (platform::ElapsedMs(*retryingSince, now) < kSendRetryMs) break;
                }
            }
            retryingSince.reset();
            lastSentAt = now;
        }
        const bool received = Pass();
        // When this very pass reached an early end, the loop goes back to record it before any
        // sleep.
        if (received || (!enoughAt && listedEnough())) continue;
        // Sleep until traffic, the next request due or the end, whichever is
        // first (the end of a list asked once: a second after its last request).
        std::uint32_t wait = 0xFFFFFFFFu;
        if (sent < total) wait = 1;
        else if (repeatMs > 0) wait = repeatMs - std::min(repeatMs, inRound);
        else if (const std::uint32_t since = platform::ElapsedMs(lastSentAt, now); since < kCycleMs) {
            wait = kCycleMs - since;
        }
        if (enoughAt) {
            wait = std::min<std::uint32_t>(
                wait, plan.lingerMs - std::min(plan.lingerMs, platform::ElapsedMs(*enoughAt, now)));
        } else if (plan.timeoutMs > elapsed) {
            // Past the time-out this is skipped, and the wait set above for the last replies
            // stands.
            wait = std::min<std::uint32_t>(wait, plan.timeoutMs - elapsed);
        }
        // WaitForTraffic returns at once for 0, and the loop would spin until the clock moved on.
        WaitForTraffic(std::max<std::uint32_t>(wait, 1));
    }
}

// The MAC must be listed already, because its index goes to GetItem untested. An address equal to
// the row's own or noted before is ignored.
void Discovery::NoteOtherSource(const std::string& mac, const std::string& address) {
    const TEthernetItem& listed = devices_.GetItem(devices_.IndexOfMac(mac));
    if (listed.IpAddress == address) return;
    auto& others = otherSources_[mac];
    if (std::find(others.begin(), others.end(), address) != others.end()) return;
    // Bounded like the list itself: a flood of forged sources costs no more.
    if (others.size() >= 8 || otherSourceCount_ >= static_cast<std::size_t>(kMaxListed)) return;
    others.push_back(address);
    ++otherSourceCount_;
}

// The pointer leads into otherSources_ and is no longer valid once ResetList has cleared it.
const std::vector<std::string>* Discovery::OtherSources(const std::string& mac) const {
    const auto found = otherSources_.find(mac);
    return found == otherSources_.end() ? nullptr : &found->second;
}

void Discovery::ReadReply(std::span<const std::uint8_t> datagram, platform::Ipv4Endpoint source,
                          std::uint32_t heardOn) {
    auto decoded = DecodeReply(datagram);
    if (!decoded) return;
    // Noted before the tests for known MACs, so that a converter listed earlier still counts as
    // having answered.
    if (asked_.count(source.address) != 0) answered_.insert(source.address);
    // One known MAC is enough to treat the whole reply as coming from a listed converter; no
    // second row is made for its other MACs.
    for (const std::string& mac : decoded->macs) {
        if (devices_.IndexOfMac(mac) != -1) {  // a converter listed already
            NoteOtherSource(mac, platform::FormatIpv4(source.address));
            return;
        }
    }
    if (listOnlyAsked_ && asked_.count(source.address) == 0) {
        // Not from an address asked: not listed, but kept in mind, so that
        // a MAC listed later from an asked address is known to answer from
        // here as well (one of the two forges it).
        for (const std::string& mac : decoded->macs) {
            auto& sources = unaskedSightings_[mac];
            const std::string from = platform::FormatIpv4(source.address);
            if (sources.size() < 8 && std::find(sources.begin(), sources.end(), from) == sources.end() &&
                unaskedSightings_.size() < static_cast<std::size_t>(kMaxListed)) {
                sources.push_back(from);
            }
        }
        return;
    }
    // Known MACs have returned above, so a full list raises the flag only for a converter that
    // would have been a new row.
    if (deviceCount_ >= kMaxListed) {
        limitReached_ = true;
        return;
    }
    if (expect_ > 0 && deviceCount_ >= expect_) return;  // a plan that has what it asked for

    ++deviceCount_;
    auto item = std::make_unique<TEthernetItem>(std::move(decoded->item));
    item->IpAddress = platform::FormatIpv4(source.address);
    if (heardOn != 0) item->HeardOn = platform::FormatIpv4(heardOn);
    if (wanted_.count(item->MacAddress) != 0) ++wantedListed_;
    // Taken before the move, which leaves item empty.
    const TEthernetItem& listed = *item;
    devices_.Add(std::move(item));
    // Has to follow Add, since NoteOtherSource looks the row up. The entry can go afterwards:
    // later replies with this MAC take the branch for listed converters.
    if (const auto seen = unaskedSightings_.find(listed.MacAddress); seen != unaskedSightings_.end()) {
        for (const std::string& other : seen->second) NoteOtherSource(listed.MacAddress, other);
        unaskedSightings_.erase(seen);
    }
    // Called last, when the count, the row and its other sources are all in place for a listener
    // that looks them up.
    ports_.list.Listed(listed, deviceCount_);
}

}  // namespace corvane::discovery
