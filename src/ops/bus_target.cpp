/*
 * Works out how to reach the bus behind a converter and sets that converter's serial speed. The
 * data port comes from the settings, and the filter check compares this PC's address on the
 * converter's network with the allowed range. Where an address cannot be determined, the check
 * reports no exclusion, so it blocks a command only on a definite mismatch.
 */
#include "ops/bus_target.h"

#include <vector>

namespace corvane::ops {

// A speed or packet timeout missing from the settings falls back to the fixed value.
bus::DataPort DataPortOf(const FoundConverter& found, const ConverterSettings& settings) {
    bus::DataPort port;
    port.ip = found.item.IpAddress;
    port.port = settings.operationPort;
    port.baud = settings.baudRate.value_or(kFixedSerialSpeed);
    port.packTimeoutMs = settings.packetTimeout.value_or(kFixedPackTimeoutMs);
    return port;
}

// Returns the first local address whose network contains the converter. A nonzero fromAddress
// limits the choice to that address, and a failed listing counts as no networks.
std::optional<platform::Ipv4> LocalAddressToward(Context& context, platform::Ipv4 converter) {
    for (const platform::Ipv4Network& network :
         context.shared.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{})) {
        if (context.shared.fromAddress != 0 && network.address.Value() != context.shared.fromAddress) continue;
        if (network.Contains(converter)) return network.address;
    }
    return std::nullopt;
}

std::optional<FilterExclusion> FilterExclusionOf(Context& context, const ConverterSettings& settings,
                                                 const std::string& converterIp) {
    if (!settings.filterEnabled) return std::nullopt;
    const auto start = settings.filterStart.Value();
    const auto end = settings.filterEnd.Value();
    const auto converter = platform::Ipv4::Parse(converterIp);
    if (!start || !end || !converter) return std::nullopt;
    const auto local = LocalAddressToward(context, *converter);
    if (!local) return std::nullopt;
    // Both ends of the range are allowed.
    if (local->Value() >= start->Value() && local->Value() <= end->Value()) return std::nullopt;
    return FilterExclusion{*start, *end, *local};
}

std::string FilterProblemText(const FilterExclusion& exclusion) {
    return "accepts data connections only from " + exclusion.start.Text() + " to " + exclusion.end.Text() +
           "; this PC is " + exclusion.local.Text();
}

bool SetSpeedWriter::SetSpeed(std::uint32_t baud, bus::DataPort& port, std::string& error) {
    if (err_ != nullptr) {
        *err_ << found_.item.MacAddress << ": setting the serial speed to " << baud << " and restarting\n";
    }
    SetRequest request;
    request.baudRate = std::to_string(baud);
    request.answerWaitMs = answerWaitMs_;
    const ConverterResult result = SetSettingsOn(context_, found_, request, targetText_);
    if (result.failure) {
        error = result.failure->message;
        return false;
    }
    // A record without "result" gives an empty text, which fails the test below.
    const std::string state = result.record.value("result", std::string());
    // "unchanged" is a success too, as the converter already had this speed.
    if (state != "verified" && state != "unchanged") {
        error = "the write ended " + state;
        return false;
    }
    // Updated only after a successful write, so on failure the caller's port keeps its former
    // speed.
    port.baud = baud;
    return true;
}

}  // namespace corvane::ops
