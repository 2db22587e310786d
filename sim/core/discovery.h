// The discovery side of the simulated converters, without sockets: what a
// converter sends back for a request, and which converters answer a request
// that arrived at a given address of a given interface.
//
// The wire constants below repeat those of src/discovery on purpose: the
// simulator is the other end of the wire, and a mistake shared by both ends
// would pass every network test.
#pragma once

#include "sim/core/config.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::sim {

inline constexpr std::uint16_t kDiscoveryPort = 5000;
inline constexpr std::array<std::uint8_t, 3> kDiscoveryRequest = {0x55, 0x01, 0xAA};

// Reply framing and element types.
inline constexpr std::uint8_t kLeadFirstGeneration = 0xAA;
inline constexpr std::uint8_t kLeadSecondGeneration = 0xBB;
inline constexpr std::uint8_t kTerminator = 0x55;
inline constexpr std::uint8_t kElementMac = 1;
inline constexpr std::uint8_t kElementNetmask = 3;
inline constexpr std::uint8_t kElementGateway = 4;
inline constexpr std::uint8_t kElementName = 7;
inline constexpr std::uint8_t kElementPassword = 8;
inline constexpr std::uint8_t kElementFirmware = 10;
inline constexpr std::uint8_t kElementCommandPort = 12;

// True for exactly the three request bytes; converters ignore anything else.
bool IsDiscoveryRequest(std::span<const std::uint8_t> datagram);

// The converter's reply: lead byte, then the elements MAC, netmask, gateway,
// name, password, firmware (second generation with a firmware text only) and
// command port, then the terminator. The fault switches omit_mac, omit_port
// and malformed (last byte 0x00) apply; `answer` does not (see DiscoveryResponder).
std::vector<std::uint8_t> BuildDiscoveryReply(const ConverterSettings& converter);

// Where a request arrived.
struct Arrival {
    std::uint32_t destination = 0;                   // the datagram's destination address
    std::vector<std::uint32_t> interface_addresses;  // every IPv4 address of the arrival interface
};

// One datagram to send back to the requester.
struct Reply {
    std::size_t converter = 0;            // index in the converter list
    std::uint32_t converter_address = 0;  // its own address, for the log
    std::uint32_t source = 0;             // the same, or the forged one (spoof_source)
    std::vector<std::uint8_t> bytes;
};

// Decides who answers each request. It reads the converter list at every
// request, so settings changed by the owner show in the next replies; it keeps
// only the memory of which converters have answered (for answer = first).
class DiscoveryResponder {
public:
    // `converters` must outlive the responder.
    explicit DiscoveryResponder(const std::vector<ConverterSettings>& converters);

    // A request sent to a converter's own address is answered by that converter.
    // One sent to 255.255.255.255 is answered by every converter whose address is
    // on the arrival interface, one sent to a subnet's broadcast address by those
    // of them on that subnet. These replies leave from the converter's own address.
    // A request sent to an address of a converter's answer_for is answered by it
    // too, from its own address or, with spoof_source, from the requested one.
    // Anything that is not the discovery request, and a request for no converter
    // of the list, gets no reply. Replies are in list order, one per converter at most.
    std::vector<Reply> Process(std::span<const std::uint8_t> request, const Arrival& arrival);

    // Whether `destination` is a converter's own address or one that a
    // converter answers for: a request sent there is answered whatever
    // addresses the arrival interface has.
    bool IsConverterAddress(std::uint32_t destination) const;

private:
    bool Addressed(const ConverterSettings& converter, const Arrival& arrival) const;

    const std::vector<ConverterSettings>& converters_;
    std::vector<bool> has_answered_;
    std::vector<std::uint32_t> local_;  // the arrival interface's addresses, sorted
};

}  // namespace corvane::sim
