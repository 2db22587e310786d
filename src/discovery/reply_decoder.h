// The discovery protocol's datagrams: the request, and the decoding of a
// converter's reply into a TEthernetItem. Pure functions, no sockets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/ethernet_item.h"

namespace corvane::discovery {

inline constexpr std::uint16_t kDiscoveryPort = 5000;
inline constexpr std::array<std::uint8_t, 3> kDiscoveryRequest = {0x55, 0x01, 0xAA};

inline constexpr std::uint8_t kLeadFirstGeneration = 0xAA;
inline constexpr std::uint8_t kLeadSecondGeneration = 0xBB;
inline constexpr std::uint8_t kTerminator = 0x55;

// Element types of a reply.
enum ReplyElement : std::uint8_t {
    kElementMac = 1,
    kElementNetmask = 3,
    kElementGateway = 4,
    kElementDeviceName = 7,
    kElementPassword = 8,
    kElementFirmware = 10,
    kElementCommandPort = 12,
};

struct DecodedReply {
    TEthernetItem item;   // every field but IpAddress, which is the sender's
    bool hasMac = false;  // a reply without a MAC element is never a repeat
    // The text of every MAC element in order (item.MacAddress is the last):
    // a reply is a repeat when any of them is listed already, as a walk that
    // checks each MAC element as it meets it would drop it there.
    std::vector<std::string> macs;
};

// Decodes one datagram. Nothing when it fails the framing (fewer than two
// bytes, a lead other than 0xAA/0xBB, a last byte other than 0x55) or when an
// element would run past the terminator: such a reply is dropped whole, so
// nothing is ever read beyond the datagram.
std::optional<DecodedReply> DecodeReply(std::span<const std::uint8_t> datagram);

struct FirmwareInfo {
    std::uint8_t modelKind = kModelPlain;
    double version = 0.0;
};

// The firmware text of a second-generation reply: "WiFi 2.13" is the WiFi
// model 2.13, "WiFi Log 3.2.7" the WiFi Log model 3.2, "abc 1.05" a plain
// model 1.05, and "12" (no point) a plain model 0.12.
FirmwareInfo ParseFirmwareText(std::string_view text);

}  // namespace corvane::discovery
