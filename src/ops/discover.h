// Searches of the command line: a list of converters with where each was
// heard, and the resolution of one target (an address or a MAC) to the
// converter that answers for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/ethernet_item.h"
#include "ops/context.h"
#include "ops/found_converter.h"
#include "ops/output.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {

// Default pace of requests to an address list, per second: a /24 network in
// half a second, and still gentle on a slow link.
inline constexpr int kDefaultRate = 500;

struct DiscoverOptions {
    std::vector<std::uint32_t> addresses;  // empty: broadcast
    std::uint32_t timeoutMs = discovery::Discovery::kSearchMs;
    int expect = 0;
    int ratePerSecond = kDefaultRate;
    std::vector<std::string> stopWhenAllListed;  // MACs
    std::uint32_t repeatMs = 0;                  // an address list asked again this often
    std::uint32_t lingerMs = 0;                  // listened on after an early end (SearchPlan)
};

struct DiscoverResult {
    std::vector<FoundConverter> converters;
    bool interrupted = false;
    // Of an address list: the addresses without a route there, and those not
    // asked because a request there reaches a whole network of this
    // computer's (its own or broadcast address), each with why.
    std::vector<platform::Ipv4> unreachable;
    std::vector<std::pair<platform::Ipv4, std::string>> skipped;
};

DiscoverResult Discover(Context& context, const DiscoverOptions& options);

// A firmware version as discovery reports it, in its shortest decimal form
// with at least one decimal: 1.0, 2.13.
std::string FirmwareText(double version);

// The keys of a discovered converter: mac, ip, name, netmask, gateway,
// has_password, model, firmware, generation, command_port, heard_on,
// also_from.
Record DiscoveredRecord(const FoundConverter& found);
// Those keys, in order: the columns of the flat formats.
std::vector<std::string> DiscoveredColumns();
// The same row as the main window's grid shows it, in the run's language,
// with where it was heard: the table format. `Headers` names its columns.
std::vector<std::string> DiscoveredTableRow(const FoundConverter& found, int number, const lang::Language& texts);
std::vector<std::string> DiscoveredTableHeaders(const lang::Language& texts);

// A converter named on the command line.
struct Target {
    enum class Kind { kAddress, kMac } kind = Kind::kAddress;
    platform::Ipv4 address;
    std::string mac;   // "00:1A:2B:3C:4D:5E"
    std::string text;  // as written
};

// An IPv4 address, or a MAC with ":" or "-" between its six bytes (any case).
std::optional<Target> ParseTarget(std::string_view text);

// How long a target has to answer.
inline constexpr std::uint32_t kAddressAnswerMs = 3000;   // asked again every kAddressRepeatMs
inline constexpr std::uint32_t kAddressRepeatMs = 500;
inline constexpr std::uint32_t kMacAnswerMs = discovery::Discovery::kSearchMs;
// How long a search goes on once its converter has answered, to hear a
// second device answering for the same address or with the same MAC.
// Converters answer a request within milliseconds.
inline constexpr std::uint32_t kConflictListenMs = 300;

// Why an address cannot be a target, or nothing: the broadcast, 0.0.0.0/8,
// loopback, multicast and reserved addresses, and the network's own and
// broadcast address of each of the computer's networks (`local`). A request
// to such an address reaches every converter on a network, or none.
std::optional<std::string> TargetAddressProblem(platform::Ipv4 address, std::span<const platform::Ipv4Network> local);

// The converter that answers for a target, and how the search ended.
struct Resolved {
    std::optional<FoundConverter> converter;
    bool interrupted = false;
    // Not empty when more than one answered for the target (several MACs
    // for one address, or one MAC from several addresses): which, and from
    // where. No converter is then chosen.
    std::string conflict;
};

// The converter that answers for `target`: for an address, only a reply
// whose source is that address counts (a unicast request asked again until
// it answers); for a MAC, a broadcast search until it answers. Either search
// listens a little longer (kConflictListenMs) and names a conflict instead
// of choosing when a second device answers for the same target. An address
// that TargetAddressProblem refuses is never asked (nothing found).
Resolved Resolve(Context& context, const Target& target);

// Asks `address` until the converter with `mac` answers from there, at most
// `timeoutMs`, every `repeatMs`; a reply from any other address, or with
// another MAC, does not count. With an empty address (DHCP), broadcasts
// until the MAC answers from anywhere, then listens kConflictListenMs more:
// the MAC from two addresses is a conflict. A context with a shared waiter
// (`answers`) has it wait for an address (ops/answer_waiter.h).
Resolved WaitForAnswer(Context& context, std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs,
                       std::uint32_t repeatMs);

}  // namespace corvane::ops
