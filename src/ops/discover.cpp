#include "ops/discover.h"

#include <cctype>
#include <charconv>

#include "lang/tables/tables.h"
#include "ops/address_list.h"
#include "ops/answer_waiter.h"

namespace corvane::ops {
namespace {

// A table grid nobody reads: the command line takes the device list.
class NoGrid final : public discovery::DeviceGrid {
public:
    int RowCount() const override { return rows_; }
    void SetRowCount(int rows) override { rows_ = rows; }
    void SetCell(int, int, const std::string&) override {}

private:
    int rows_ = 2;
};

// Runs `plan` on a fresh list and returns what it listed.
DiscoverResult RunPlan(Context& context, const discovery::SearchPlan& plan) {
    NoGrid grid;
    discovery::Discovery search({context.sockets, context.clock, context.events, context.messages, context.progress,
                                 grid, context.mainTexts});
    search.SetOnlyLocalAddress(context.fromAddress);
    DiscoverResult result;
    if (!context.sockets.Startup()) {
        context.messages.Show(context.mainTexts.GetText("WINSOCK_ERROR"), context.mainTexts.GetText("ERROR"),
                              ports::MsgKind::Error, ports::kMsgOk, 0);
        return result;
    }
    search.ResetList();
    result.interrupted = !search.Search(plan);
    const discovery::TEthernetList& devices = search.Devices();
    for (int i = 0; i < devices.Count(); ++i) {
        FoundConverter found{devices.GetItem(i), {}};
        if (const auto* others = search.OtherSources(found.item.MacAddress)) found.alsoFrom = *others;
        result.converters.push_back(std::move(found));
    }
    search.CloseSockets();
    context.sockets.Cleanup();
    return result;
}

const char* Family(std::uint8_t kind) {
    switch (kind) {
        case discovery::kModelWifi: return "NXR-730 WiFi";
        case discovery::kModelWifiLog: return "NXR-730 WiFi Log";
        default: return "NXR-730";
    }
}

// The firmware version in its shortest decimal form, with at least one
// decimal: 1.0, 2.13.
std::string FirmwareText(double version) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, version);
    if (error != std::errc()) return discovery::FormatTenths(version);
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

DiscoverResult Discover(Context& context, const DiscoverOptions& options) {
    discovery::SearchPlan plan;
    plan.addresses = options.addresses;
    plan.timeoutMs = options.timeoutMs;
    plan.expect = options.expect;
    plan.ratePerSecond = options.ratePerSecond;
    plan.stopWhenAllListed = options.stopWhenAllListed;
    plan.repeatMs = options.repeatMs;
    return RunPlan(context, plan);
}

Record DiscoveredRecord(const FoundConverter& found) {
    const discovery::TEthernetItem& item = found.item;
    Record r = Record::object();
    r["mac"] = item.MacAddress;
    r["ip"] = item.IpAddress;
    r["name"] = item.DeviceName;
    r["netmask"] = item.Netmask;
    r["gateway"] = item.Gateway;
    r["has_password"] = item.HasPassword;
    r["model"] = Family(item.ModelKind);
    r["firmware"] = FirmwareText(item.GetFirmwareVersion());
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

std::vector<std::string> DiscoveredTableHeaders(const lang::Language& texts) {
    std::vector<std::string> headers = {"#"};
    for (std::size_t c = 1; c < discovery::kGridHeaderKeys.size(); ++c) {
        headers.push_back(texts.GetText(discovery::kGridHeaderKeys[c]));
    }
    headers.push_back(lang::Language(lang::SearchTexts(), texts.LanguageNumber()).GetText("HEARD_ON"));
    return headers;
}

std::vector<std::string> DiscoveredTableRow(const FoundConverter& found, int number, const lang::Language& texts) {
    const discovery::TEthernetItem& item = found.item;
    return {std::to_string(number), item.DeviceName, item.MacAddress, item.IpAddress, item.Netmask, item.Gateway,
            texts.GetText(item.HasPassword ? "YES" : "NO"), item.ModelText(), std::to_string(item.CommandPort),
            item.HeardOn};
}

std::optional<Target> ParseTarget(std::string_view text) {
    Target target;
    target.text = std::string(text);
    if (const auto address = ParseIpv4(text)) {
        target.address = *address;
        return target;
    }
    // Six bytes of two hexadecimal digits, with ":" or "-" between them.
    if (text.size() != 17) return std::nullopt;
    std::string mac;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-') return std::nullopt;
            mac += ':';
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    target.kind = Target::Kind::kMac;
    target.mac = mac;
    return target;
}

std::optional<FoundConverter> Resolve(Context& context, const Target& target, bool& interrupted) {
    if (target.kind == Target::Kind::kMac) {
        return WaitForAnswer(context, 0, target.mac, kMacAnswerMs, 0, interrupted);
    }
    discovery::SearchPlan plan;
    plan.addresses = {target.address};
    plan.repeatMs = kAddressRepeatMs;
    plan.timeoutMs = kAddressAnswerMs;
    plan.expect = 1;
    DiscoverResult result = RunPlan(context, plan);
    interrupted = result.interrupted;
    if (result.converters.empty()) return std::nullopt;
    return std::move(result.converters.front());
}

std::optional<FoundConverter> WaitForAnswer(Context& context, std::uint32_t address, const std::string& mac,
                                            std::uint32_t timeoutMs, std::uint32_t repeatMs, bool& interrupted) {
    if (context.answers != nullptr && address != 0 && repeatMs > 0) {
        interrupted = false;  // the jobs' waits are never cancelled
        return context.answers->Wait(address, mac, timeoutMs, repeatMs);
    }
    discovery::SearchPlan plan;
    if (address != 0) plan.addresses = {address};
    plan.repeatMs = repeatMs;
    plan.timeoutMs = timeoutMs;
    plan.stopAtMac = mac;
    DiscoverResult result = RunPlan(context, plan);
    interrupted = result.interrupted;
    for (FoundConverter& found : result.converters) {
        if (found.item.MacAddress == mac) return std::move(found);
    }
    return std::nullopt;
}

}  // namespace corvane::ops
