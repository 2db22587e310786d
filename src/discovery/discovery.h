// The discovery state of the main window and its searches: one UDP socket per
// local IPv4 address, the broadcast search, the search aimed at one address,
// and the listing of every converter that answers.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "discovery/converter_list.h"
#include "discovery/ethernet_item.h"
#include "platform/net/sockets.h"
#include "ports/progress_view.h"

namespace corvane::ports {
class EventPump;
class MessageBox;
}  // namespace corvane::ports

namespace corvane::platform {
class Clock;
}  // namespace corvane::platform

namespace corvane::lang {
class Language;
}

namespace corvane::discovery {

// What a search talks to. Everything is borrowed and must outlive the Discovery.
struct DiscoveryPorts {
    platform::SocketApi& sockets;
    platform::Clock& clock;
    ports::EventPump& events;
    ports::MessageBox& messages;
    ports::ProgressView& progress;
    ConverterListener& list;      // told of each converter listed
    const lang::Language& texts;  // the main window's table
};

// A search of the command line and of the operations built on it: what to
// ask, how fast, and when to stop.
struct SearchPlan {
    // Empty: the broadcast address, asked from every socket. Otherwise each
    // address in turn, from the local address nearest to it.
    std::vector<std::uint32_t> addresses;
    // The whole list is asked again this often (0: once). A broadcast is
    // asked every kCycleMs whatever this says.
    std::uint32_t repeatMs = 0;
    // Most requests a second (unicast lists only); at least 1.
    int ratePerSecond = 500;
    // How long the search lasts from its start; it never ends before one
    // second has passed since the last request of the list was sent.
    std::uint32_t timeoutMs = 10000;
    // Ends the search as soon as this many converters are listed (0: never).
    int expect = 0;
    // Ends the search as soon as a converter with this MAC is listed; with
    // an address list, only once it has answered from one of its addresses.
    std::string stopAtMac;
    // Ends the search as soon as every one of these MACs is listed.
    std::vector<std::string> stopWhenAllListed;
    // Ends the search as soon as every address of the list has answered
    // (a reply whose source is that address).
    bool stopWhenAllAnswered = false;
    // Once one of the ends above is reached, the search goes on this long,
    // whatever its time-out, to hear who else answers: a second converter at
    // one address, or one MAC answering from two.
    std::uint32_t lingerMs = 0;
    // With an address list: a converter that answers from an address the
    // list did not ask is not listed (its MAC answering from elsewhere as
    // well is still noted).
    bool listOnlyAsked = false;
};

class Discovery {
public:
    static constexpr int kMaxSockets = 256;
    static constexpr std::size_t kReceiveBufferSize = 256;
    static constexpr std::uint32_t kSearchMs = 10000;
    static constexpr std::uint32_t kCycleMs = 1000;
    // Longest sleep between two passes of a search while nothing arrives,
    // where the event pump cannot wait on the sockets and the window
    // messages together: the windows stay responsive and a processor core
    // stays idle. A pump that can wait so is woken by either at once.
    static constexpr int kPassWaitMs = 20;
    // Most datagrams one pass takes from one socket before the window
    // messages get their turn; what it takes is queued, so that the socket's
    // receive buffer is emptied faster than the grid is filled.
    static constexpr int kDatagramsPerPass = 256;
    // Most rows one pass lists from that queue before the window messages
    // get their turn: the window reacts between two such batches.
    static constexpr int kRowsPerPass = 128;
    // Receive buffer asked for each socket: room for the replies of a
    // thousand converters to one request while the grid is being filled.
    static constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;
    // Most converters one list holds. Every reply with a new MAC adds a row,
    // and a host on the network can forge any number of MACs; past this
    // bound replies are dropped and the search says so when it ends ("LIST_LIMIT").
    static constexpr int kMaxListed = 20000;
    // How long a plan keeps asking an address whose request the system would
    // not take (a full send buffer) before it goes on to the next.
    static constexpr std::uint32_t kSendRetryMs = 5000;

    explicit Discovery(DiscoveryPorts ports);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Starts the sockets interface, opens the sockets. False (after the
    // "WINSOCK_ERROR" message) when the interface cannot be started.
    bool StartWinsock();
    // Closes the sockets and stops the sockets interface.
    void StopWinsock();

    void OpenSockets();
    void CloseSockets();

    // Empties the device list (the listener hears it) and clears the stop
    // flag: the start of a new search.
    void ResetList();

    // One broadcast search: the request once a second for ten seconds from
    // every socket, every reply listed.
    void BroadcastSearch();

    // The request sent once to the address in `ipText`, replies taken for ten
    // seconds and added to what is listed.
    void SearchByIp(std::string_view ipText);

    // The search of `plan`, adding to what is listed. False when it ended by
    // a cancel.
    bool Search(const SearchPlan& plan);

    // Only the socket of this local address is opened from now on (0: every
    // local address, the default).
    void SetOnlyLocalAddress(std::uint32_t address) { onlyLocal_ = address; }

    // Decodes one datagram from `source`, heard on the socket of local address
    // `heardOn` (0 when unknown), and lists the converter it describes (the
    // listener hears of it), unless it is malformed or its MAC is already
    // listed.
    void ReadReply(std::span<const std::uint8_t> datagram, platform::Ipv4Endpoint source,
                   std::uint32_t heardOn = 0);

    // The other addresses from which a listed MAC answered during the
    // searches since ResetList, in the order heard: a second converter
    // answering with the same MAC (a forged one hides the real converter).
    const std::vector<std::string>* OtherSources(const std::string& mac) const;

    // The addresses of the last plan's list that had no route (a request
    // there could not be sent), in the order asked.
    const std::vector<std::uint32_t>& Unreachable() const { return unreachable_; }

    void SetStopSearch(bool stop) { stopSearch_ = stop; }
    bool StopSearch() const { return stopSearch_; }
    int DeviceCount() const { return deviceCount_; }
    const TEthernetList& Devices() const { return devices_; }
    TEthernetList& Devices() { return devices_; }
    int SocketCount() const { return static_cast<int>(sockets_.size()); }
    // The local address of each open socket, in table order.
    std::vector<std::uint32_t> SocketAddresses() const;

private:
    struct SocketEntry {
        platform::Ipv4Endpoint local;
        platform::SocketHandle handle = platform::kInvalidSocket;
    };

    void ShowError(const char* key);
    void ShowSearchProgress();
    // The start and the end of every search: the bound's flag, its message.
    void BeginSearch();
    void EndSearch();
    // False when the system did not take the datagram.
    bool SendRequest(const SocketEntry& entry, platform::Ipv4Endpoint destination);
    // One pass: the cancel test, the datagrams waiting on every socket (at
    // most kDatagramsPerPass each) queued, up to kRowsPerPass new rows
    // listed from the queue, the window messages. True when a datagram
    // arrived or some are still queued.
    bool Pass();
    // Lists every datagram still queued: the end of a search.
    void ListQueued();
    // The passes of the two searches, between BeginSearch and EndSearch.
    void BroadcastPasses();
    void SearchByIpPasses(std::string_view ipText);
    void PlanPasses(const SearchPlan& plan);
    // The by-IP rule: from every socket on a network with the same first
    // byte as `destination`, and from the last socket in any case. False when
    // a send failed.
    bool SendToAddress(std::uint32_t destination);
    // A plan's address list: from the one socket whose address shares the
    // longest prefix with `destination` (the first of equals). How the send
    // ended.
    platform::SocketApi::SendResult SendToNearest(std::uint32_t destination);
    void NoteOtherSource(const std::string& mac, const std::string& address);
    // Sleeps until a socket is readable or `remainingMs` has passed, handling
    // the window messages as they come (or, where the event pump cannot wait
    // so, sleeps at most kPassWaitMs); a cancel ends the wait.
    void WaitForTraffic(std::uint32_t remainingMs);

    // A datagram taken from a socket, not listed yet.
    struct Received {
        std::array<std::uint8_t, kReceiveBufferSize> bytes{};
        std::size_t length = 0;
        platform::Ipv4Endpoint source;
        std::uint32_t heardOn = 0;
    };

    DiscoveryPorts ports_;
    std::vector<SocketEntry> sockets_;
    std::vector<platform::SocketHandle> handles_;
    std::deque<Received> queued_;
    bool stopSearch_ = false;
    bool limitReached_ = false;  // a reply of this search was dropped at kMaxListed
    int deviceCount_ = 0;
    TEthernetList devices_;
    std::uint32_t onlyLocal_ = 0;
    // A plan's early ends (expect, stopAtMac), tested as converters are listed.
    int expect_ = 0;
    std::string stopAtMac_;
    std::unordered_set<std::string> wanted_;
    std::size_t wantedListed_ = 0;
    // A plan's address list, and those of them that answered.
    std::unordered_set<std::uint32_t> asked_;
    std::unordered_set<std::uint32_t> answered_;
    bool listOnlyAsked_ = false;
    // MACs heard from addresses the list did not ask, before they were listed.
    std::unordered_map<std::string, std::vector<std::string>> unaskedSightings_;
    std::vector<std::uint32_t> unreachable_;  // of the last plan, in the order asked
    std::unordered_map<std::string, std::vector<std::string>> otherSources_;
    std::size_t otherSourceCount_ = 0;
};

}  // namespace corvane::discovery
