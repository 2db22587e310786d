/*
 * Turns a discovery datagram and the place it arrived at into the replies the simulated converters
 * would send, without touching a socket. Process drops whatever is not the request, then walks the
 * converter list: Addressed or answer_for decides who speaks, has_answered_ silences those that
 * may speak once, and BuildDiscoveryReply encodes the settings as type, length and value elements.
 * Addressed searches local_, so it depends on Process having filled and sorted that copy for the
 * current request.
 */
#include "sim/core/discovery.h"

#include "platform/net/sockets.h"

#include <algorithm>

namespace corvane::sim {
namespace {

void AppendAddress(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint32_t address) {
    out.insert(out.end(), {type, 4, static_cast<std::uint8_t>(address >> 24),
                           static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                           static_cast<std::uint8_t>(address)});
}

void AppendText(std::vector<std::uint8_t>& out, std::uint8_t type, const std::string& text) {
    // The configuration limits texts far below the 255 bytes a length byte can carry.
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

bool AnswersFor(const ConverterSettings& converter, std::uint32_t destination) {
    const std::vector<std::uint32_t>& addresses = converter.faults.answer_for;
    return std::find(addresses.begin(), addresses.end(), destination) != addresses.end();
}

}  // namespace

// The four-iterator form compares the lengths too, so an empty datagram or 55 01 AA 00 gives false
// without a read past either end.
bool IsDiscoveryRequest(std::span<const std::uint8_t> datagram) {
    return std::equal(datagram.begin(), datagram.end(), kDiscoveryRequest.begin(), kDiscoveryRequest.end());
}

std::vector<std::uint8_t> BuildDiscoveryReply(const ConverterSettings& converter) {
    const bool second = converter.generation == Generation::kSecond;
    std::vector<std::uint8_t> out;
    out.push_back(second ? kLeadSecondGeneration : kLeadFirstGeneration);
    // An omitted element leaves no placeholder: the netmask then follows the lead byte directly.
    if (!converter.faults.omit_mac) {
        out.push_back(kElementMac);
        out.push_back(static_cast<std::uint8_t>(converter.mac.size()));
        out.insert(out.end(), converter.mac.begin(), converter.mac.end());
    }
    AppendAddress(out, kElementNetmask, converter.netmask);
    AppendAddress(out, kElementGateway, converter.gateway);
    AppendText(out, kElementName, converter.name);
    out.insert(out.end(), {kElementPassword, 1, static_cast<std::uint8_t>(converter.password ? 1 : 0)});
    if (second && !converter.firmware.empty()) AppendText(out, kElementFirmware, converter.firmware);
    if (!converter.faults.omit_port) {
        // High byte first: port 4001 is 0x0FA1 and goes out as 12, 2, 0x0F, 0xA1.
        out.insert(out.end(), {kElementCommandPort, 2, static_cast<std::uint8_t>(converter.command_port >> 8),
                               static_cast<std::uint8_t>(converter.command_port)});
    }
    out.push_back(converter.faults.malformed ? 0x00 : kTerminator);
    return out;
}

DiscoveryResponder::DiscoveryResponder(const std::vector<ConverterSettings>& converters)
    : converters_(converters) {}

bool DiscoveryResponder::Addressed(const ConverterSettings& converter, const Arrival& arrival) const {
    if (arrival.destination == converter.address) return true;
    // Passing this test is not enough for a broadcast; the converter's address must also be on the
    // arrival interface.
    if (arrival.destination != platform::kIpv4Broadcast && arrival.destination != SubnetBroadcast(converter)) {
        return false;
    }
    // Looked up in the sorted copy: a network of thousands of converters
    // has as many addresses on the interface.
    return std::binary_search(local_.begin(), local_.end(), converter.address);
}

bool DiscoveryResponder::IsConverterAddress(std::uint32_t destination) const {
    return std::any_of(converters_.begin(), converters_.end(), [destination](const ConverterSettings& c) {
        return c.address == destination || AnswersFor(c, destination);
    });
}

std::vector<Reply> DiscoveryResponder::Process(std::span<const std::uint8_t> request, const Arrival& arrival) {
    std::vector<Reply> replies;
    if (!IsDiscoveryRequest(request)) return replies;
    local_ = arrival.interface_addresses;
    std::sort(local_.begin(), local_.end());
    // Growing keeps the earlier flags and starts added converters at false. Flags go by position
    // in the list, not by address.
    has_answered_.resize(converters_.size());
    for (std::size_t i = 0; i < converters_.size(); ++i) {
        const ConverterSettings& converter = converters_[i];
        std::uint32_t source = converter.address;
        if (!Addressed(converter, arrival)) {
            if (!AnswersFor(converter, arrival.destination)) continue;
            // Its own reply all the same: only where it comes from can be forged.
            if (converter.faults.spoof_source) source = arrival.destination;
        }
        // The flag below is set in every mode, so a converter switched to kFirst after it has
        // answered stays silent.
        if (converter.faults.answer == AnswerMode::kFirst && has_answered_[i]) continue;
        has_answered_[i] = true;
        replies.push_back({i, converter.address, source, BuildDiscoveryReply(converter)});
    }
    return replies;
}

}  // namespace corvane::sim
