/*
 * Turns command-line options and targets into search plans, runs them, and shapes what was heard
 * into records, table rows or one resolved converter. Discover, Resolve and WaitForAnswer each
 * fill a SearchPlan for RunPlan, which owns starting the sockets and cleaning them up;
 * WaitForAnswer bypasses it when a shared waiter can do the job. Resolve, and WaitForAnswer
 * without an address, end in Choose, which gives one converter, a conflict or nothing. A plan
 * without addresses is a broadcast, so code that filters addresses must not let an emptied list
 * reach RunPlan.
 */
#include "ops/discover.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "lang/tables/tables.h"
#include "ops/answer_waiter.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {
namespace {

// Runs `plan` on a fresh list and returns what it listed (the command line
// takes the device list: nobody listens to the search).
DiscoverResult RunPlan(Context& context, const discovery::SearchPlan& plan) {
    // Declared before the search that is given it, so that it is destroyed after it.
    discovery::ConverterListener nobody;
    discovery::Discovery search({context.shared.sockets, context.shared.clock, context.events, context.messages,
                                 context.progress, nobody, context.shared.mainTexts});
    search.SetOnlyLocalAddress(context.shared.fromAddress);
    DiscoverResult result;
    // A failed start shows a message and returns an empty result with interrupted still false: to
    // the caller it looks like a search that found nothing.
    if (!context.shared.sockets.Startup()) {
        context.messages.Show(context.shared.mainTexts.GetText("WINSOCK_ERROR"),
                              context.shared.mainTexts.GetText("ERROR"), ports::MsgKind::Error, ports::kMsgOk, 0);
        return result;
    }
    search.ResetList();
    // Search returns false when it was cut short. The list is read all the same, so what was heard
    // until then is kept.
    result.interrupted = !search.Search(plan);
    for (const std::uint32_t address : search.Unreachable()) result.unreachable.emplace_back(address);
    const discovery::TEthernetList& devices = search.Devices();
    for (int i = 0; i < devices.Count(); ++i) {
        FoundConverter found{devices.GetItem(i), {}};
        // No other source leaves alsoFrom empty, which Choose takes to mean that the MAC was heard
        // from one address only.
        if (const auto* others = search.OtherSources(found.item.MacAddress)) found.alsoFrom = *others;
        result.converters.push_back(std::move(found));
    }
    // The sockets are closed before Cleanup, which pairs with the successful Startup above. A
    // return added between the two calls would have to do both.
    search.CloseSockets();
    context.shared.sockets.Cleanup();
    return result;
}

}  // namespace

std::string FirmwareText(double version) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, version);
    if (error != std::errc()) return discovery::FormatTenths(version);
    std::string text(buffer, end);
    // A text with an exponent is left alone, since "1e+20" with ".0" behind it would no longer be
    // a number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

DiscoverResult Discover(Context& context, const DiscoverOptions& options) {
    discovery::SearchPlan plan;
    // A list names converters one by one: an address that reaches a whole
    // network is not asked, and only the addresses asked are listed.
    std::vector<std::pair<platform::Ipv4, std::string>> skipped;
    if (!options.addresses.empty()) {
        // When the networks cannot be listed the check runs with none: the fixed ranges such as
        // loopback and multicast are still refused, but no address is matched against a local
        // network.
        const auto networks = context.shared.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{});
        for (const std::uint32_t address : options.addresses) {
            const platform::Ipv4 ip(address);
            if (auto why = TargetAddressProblem(ip, networks))
                skipped.emplace_back(ip, std::move(*why));
            else
                plan.addresses.push_back(address);
        }
        plan.listOnlyAsked = true;
        // Going on with an empty list would turn a search for named addresses into a broadcast.
        if (plan.addresses.empty()) {  // nothing left to ask: no search at all
            DiscoverResult result;
            result.skipped = std::move(skipped);
            return result;
        }
    }
    plan.timeoutMs = options.timeoutMs;
    plan.expect = options.expect;
    plan.ratePerSecond = options.ratePerSecond;
    plan.stopWhenAllListed = options.stopWhenAllListed;
    plan.repeatMs = options.repeatMs;
    plan.lingerMs = options.lingerMs;
    DiscoverResult result = RunPlan(context, plan);
    // Set after the search, because RunPlan builds its result afresh and knows nothing of the
    // addresses left out.
    result.skipped = std::move(skipped);
    return result;
}

// The keys here and the names in DiscoveredColumns must stay the same set; a field added to one
// has to be added to the other.
Record DiscoveredRecord(const FoundConverter& found) {
    const discovery::TEthernetItem& item = found.item;
    Record r = Record::object();
    r["mac"] = item.MacAddress;
    r["ip"] = item.IpAddress;
    r["name"] = item.DeviceName;
    r["netmask"] = item.Netmask;
    r["gateway"] = item.Gateway;
    r["has_password"] = item.HasPassword;
    r["model"] = item.Family();
    r["firmware"] = FirmwareText(item.GetFirmwareVersion());
    // Any generation other than 1 is reported as 2.
    r["generation"] = item.FirmwareGeneration() == 1 ? 1 : 2;
    r["command_port"] = item.CommandPort;
    r["heard_on"] = item.HeardOn;
    r["also_from"] = found.alsoFrom;
    return r;
}

std::vector<std::string> DiscoveredColumns() {
    return {"mac", "ip", "name", "netmask", "gateway", "has_password", "model", "firmware", "generation",
            "command_port", "heard_on", "also_from"};
}

// The headers must line up with the cells of DiscoveredTableRow: the grid's columns first, then
// where the converter was heard. The loop starts at 1 because "#" takes the place of the grid's
// first key.
std::vector<std::string> DiscoveredTableHeaders(const lang::Language& texts) {
    std::vector<std::string> headers = {"#"};
    for (std::size_t c = 1; c < discovery::kGridHeaderKeys.size(); ++c) {
        headers.push_back(texts.GetText(discovery::kGridHeaderKeys[c]));
    }
    // This text comes from another table than the grid's, opened with the same language number so
    // that the whole header row is in one language.
    headers.push_back(lang::Language(lang::SearchTexts(), texts.LanguageNumber()).GetText("HEARD_ON"));
    return headers;
}

std::vector<std::string> DiscoveredTableRow(const FoundConverter& found, int number, const lang::Language& texts) {
    const discovery::GridRow grid = discovery::GridRowTexts(found.item, number, texts);
    std::vector<std::string> row(grid.begin(), grid.end());
    row.push_back(found.item.HeardOn);
    return row;
}

// The address form is tried first and leaves kind at its default, kAddress. A MAC is rewritten
// with colons and capitals, so "00-1a-2b-3c-4d-5e" becomes "00:1A:2B:3C:4D:5E"; Resolve compares
// it as plain text with the MACs heard. The text as written is kept for messages.
std::optional<Target> ParseTarget(std::string_view text) {
    Target target;
    target.text = std::string(text);
    if (const auto address = platform::Ipv4::Parse(text)) {
        target.address = *address;
        return target;
    }
    // Six bytes of two hexadecimal digits, with ":" or "-" between them.
    if (text.size() != 17) return std::nullopt;
    std::string mac;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In 17 characters the separators stand at 2, 5, 8, 11 and 14. Each is checked by itself,
        // so ":" and "-" may be mixed.
        if (i % 3 == 2) {
            if (c != ':' && c != '-') return std::nullopt;
            mac += ':';
        } else {
            // The cast matters: a negative char passed to isxdigit or toupper is undefined
            // behaviour.
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    target.kind = Target::Kind::kMac;
    target.mac = mac;
    return target;
}

std::optional<std::string> TargetAddressProblem(platform::Ipv4 address, std::span<const platform::Ipv4Network> local) {
    if (address.IsLimitedBroadcast()) return "the broadcast address reaches every converter, not one";
    if (address.IsThisNetwork()) return "0.0.0.0/8 is no converter's address";
    if (address.IsLoopback()) return "a loopback address is this computer's own";
    if (address.IsMulticast()) return "a multicast address reaches a group, not one converter";
    if (address.IsReserved()) return "a reserved address (240.0.0.0/4) is no converter's";
    for (const platform::Ipv4Network& network : local) {
        if (!network.IsNetworkOrBroadcast(address)) continue;
        const std::string where = network.NetworkAddress().Text() + "/" + std::to_string(network.Prefix());
        return address == network.BroadcastAddress()
                   ? "the broadcast address of " + where + " reaches every converter there"
                   : "the address of the network " + where + " itself";
    }
    return std::nullopt;
}

namespace {

// Every address a listed converter answered from, the first one first.
std::vector<std::string> AddressesOf(const FoundConverter& found) {
    std::vector<std::string> addresses = {found.item.IpAddress};
    addresses.insert(addresses.end(), found.alsoFrom.begin(), found.alsoFrom.end());
    return addresses;
}

std::string Joined(const std::vector<std::string>& texts, const char* between) {
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : between) + t;
    return joined;
}

// The one converter of `candidates`, or the conflict between them: more than
// one MAC, or a MAC heard from more than one address.
Resolved Choose(std::vector<FoundConverter> candidates, const std::string& what) {
    Resolved resolved;
    // Nobody answered: neither a converter nor a conflict is set, and callers tell the cases apart
    // by these two.
    if (candidates.empty()) return resolved;
    std::vector<std::string> heard;
    for (const FoundConverter& c : candidates)
        heard.push_back(c.item.MacAddress + " from " + Joined(AddressesOf(c), " and "));
    // One candidate is not enough: a single MAC heard from two addresses is a conflict as well,
    // and then converter stays unset.
    if (candidates.size() > 1 || !candidates.front().alsoFrom.empty()) {
        resolved.conflict = "more than one device answers for " + what + " (" + Joined(heard, "; ") +
                            "): two converters share an address or a MAC, or one is forged; nothing is done";
        return resolved;
    }
    resolved.converter = std::move(candidates.front());
    return resolved;
}

}  // namespace

Resolved Resolve(Context& context, const Target& target) {
    discovery::SearchPlan plan;
    plan.lingerMs = kConflictListenMs;
    if (target.kind == Target::Kind::kMac) {
        plan.timeoutMs = kMacAnswerMs;
        // No addresses are set, so this is a broadcast; it ends early once this MAC answers, after
        // the linger set above.
        plan.stopAtMac = target.mac;
    } else {
        const auto networks = context.shared.sockets.LocalIpv4Networks();
        // The reason is dropped here and the result equals that of a silent target. A caller that
        // wants to tell the user why asks TargetAddressProblem itself first, as Exporter::Probe
        // does.
        if (TargetAddressProblem(target.address, networks.value_or(std::vector<platform::Ipv4Network>{}))) {
            return {};
        }
        plan.addresses = {target.address.Value()};
        plan.repeatMs = kAddressRepeatMs;
        plan.timeoutMs = kAddressAnswerMs;
        plan.stopWhenAllAnswered = true;
    }
    DiscoverResult result = RunPlan(context, plan);
    std::vector<FoundConverter> candidates;
    if (target.kind == Target::Kind::kMac) {
        std::vector<std::string> sharing;  // the addresses the MAC answered from
        for (const FoundConverter& found : result.converters) {
            // Collected in a pass of its own, because a device sharing an address may be listed
            // before the MAC asked for. If that MAC never answered, sharing stays empty and
            // nothing below can match.
            if (found.item.MacAddress == target.mac) sharing = AddressesOf(found);
        }
        // The converter with the MAC, and any other that answered from one
        // of its addresses.
        for (FoundConverter& found : result.converters) {
            const auto addresses = AddressesOf(found);
            const bool shares = std::any_of(addresses.begin(), addresses.end(), [&](const std::string& a) {
                return std::find(sharing.begin(), sharing.end(), a) != sharing.end();
            });
            if (shares) candidates.push_back(std::move(found));
        }
    } else {
        // Whoever answered from the address, under any MAC.
        const std::string address = target.address.Text();
        for (FoundConverter& found : result.converters) {
            std::vector<std::string> addresses = AddressesOf(found);
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) continue;
            // The address asked first, then any other the MAC answered from.
            std::erase(addresses, address);
            found.item.IpAddress = address;
            found.alsoFrom = std::move(addresses);
            candidates.push_back(std::move(found));
        }
    }
    Resolved resolved = Choose(std::move(candidates), target.text);
    // Set after Choose, which returns a fresh Resolved without it.
    resolved.interrupted = result.interrupted;
    return resolved;
}

Resolved WaitForAnswer(Context& context, std::uint32_t address, const std::string& mac, std::uint32_t timeoutMs,
                       std::uint32_t repeatMs) {
    Resolved resolved;
    // The waiter serves only a wait for a given address with a repeat interval; a wait for any
    // address, or one without repeats, runs a search of its own below.
    if (context.shared.answers != nullptr && address != 0 && repeatMs > 0) {
        resolved.converter =
            context.shared.answers->Wait(address, mac, timeoutMs, repeatMs, context.shared.stopWaiting);
        // An answer outweighs a cancel: only a wait that ended empty-handed counts as interrupted.
        resolved.interrupted = !resolved.converter && context.progress.IsCancelled();
        return resolved;
    }
    discovery::SearchPlan plan;
    if (address != 0) plan.addresses = {address};
    else
        plan.lingerMs = kConflictListenMs;
    plan.repeatMs = repeatMs;
    plan.timeoutMs = timeoutMs;
    plan.stopAtMac = mac;
    DiscoverResult result = RunPlan(context, plan);
    resolved.interrupted = result.interrupted;
    for (FoundConverter& found : result.converters) {
        if (found.item.MacAddress != mac) continue;
        // Without an address to hold it to, the MAC may have answered from several, so Choose
        // decides.
        if (address == 0) return Choose({std::move(found)}, mac);
        // Only its answer from the address asked counts.
        const std::string asked = platform::FormatIpv4(address);
        const auto addresses = AddressesOf(found);
        // The MAC was heard, but only from elsewhere: that is no answer, and converter stays
        // unset.
        if (std::find(addresses.begin(), addresses.end(), asked) == addresses.end()) break;
        found.item.IpAddress = asked;
        // Other sources are dropped rather than reported as a conflict, since only the asked
        // address counts here.
        found.alsoFrom.clear();
        resolved.converter = std::move(found);
        break;
    }
    return resolved;
}

}  // namespace corvane::ops
