// Searches of the command line: a list of converters with where each was
// heard, and the resolution of one target (an address or a MAC) to the
// converter that answers for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/ethernet_item.h"
#include "ops/context.h"
#include "ops/output.h"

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
};

struct FoundConverter {
    discovery::TEthernetItem item;
    // Other addresses that answered with the same MAC during the search.
    std::vector<std::string> alsoFrom;
};

struct DiscoverResult {
    std::vector<FoundConverter> converters;
    bool interrupted = false;
};

DiscoverResult Discover(Context& context, const DiscoverOptions& options);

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
    std::uint32_t address = 0;
    std::string mac;   // "00:1A:2B:3C:4D:5E"
    std::string text;  // as written
};

// An IPv4 address, or a MAC with ":" or "-" between its six bytes (any case).
std::optional<Target> ParseTarget(std::string_view text);

// How long a target has to answer.
inline constexpr std::uint32_t kAddressAnswerMs = 3000;   // asked again every kAddressRepeatMs
inline constexpr std::uint32_t kAddressRepeatMs = 500;
inline constexpr std::uint32_t kMacAnswerMs = discovery::Discovery::kSearchMs;

// The converter that answers for `target`: a unicast request to an address
// (the first reply wins), or a broadcast search that ends when the MAC
// answers. Nothing when none answered in time (or the search was
// interrupted: `interrupted` says so).
std::optional<FoundConverter> Resolve(Context& context, const Target& target, bool& interrupted);

// Asks `address` until the converter with `mac` answers there, at most
// `timeoutMs`, every `repeatMs`; with an empty address, broadcasts until the
// MAC answers. The answer, or nothing. A context with a shared waiter
// (`answers`) has it wait for an address (ops/answer_waiter.h).
std::optional<FoundConverter> WaitForAnswer(Context& context, std::uint32_t address, const std::string& mac,
                                            std::uint32_t timeoutMs, std::uint32_t repeatMs, bool& interrupted);

}  // namespace corvane::ops
