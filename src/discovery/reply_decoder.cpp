/*
 * Decodes a converter's reply, a lead byte, a run of type-length-value elements and a terminator,
 * into a TEthernetItem. DecodeReply checks the frame first, then walks the elements, bounding each
 * one before its value is read. The lead byte sets a default version, which a firmware element in
 * a second-generation reply replaces through ParseFirmwareText. When an element type repeats, the
 * last value stands, though macs keeps each MAC text.
 */
#include "discovery/reply_decoder.h"

#include <charconv>
#include <cmath>
#include <string>

#include "lang/codepage.h"
#include "platform/net/ipv4.h"

namespace corvane::discovery {
namespace {

// The bytes of a text element up to its first zero byte.
std::string_view TextValue(std::span<const std::uint8_t> value) {
    std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
    // Without a zero byte, find gives npos and substr keeps the whole element. The result is a
    // view into the datagram, so it must be used or copied while the datagram lives.
    return text.substr(0, text.find('\0'));
}

// Upper-case pairs joined by colons, so 0x00 0x1A gives "00:1A". The list compares MAC texts
// exactly, so a change of case or separator here would break the matching of repeats.
std::string HexJoined(std::span<const std::uint8_t> value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : value) {
        if (!text.empty()) text.push_back(':');
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

// The integer a text spells (optional blanks and sign, decimal digits, within
// 32 bits), or 0 for an empty text or anything else.
int IntegerOrZero(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    // std::from_chars accepts a minus sign but no plus sign, so a plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits followed by anything else, as in "12a", count as no number at all instead of as 12.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace

FirmwareInfo ParseFirmwareText(std::string_view text) {
    FirmwareInfo info;
    // The longer prefix must be tested first, since "WiFi Log" also starts with "WiFi".
    if (text.starts_with("WiFi Log")) info.modelKind = kModelWifiLog;
    else if (text.starts_with("WiFi")) info.modelKind = kModelWifi;

    // Only the word after the last space is read as the version, so "WiFi Log 3.2.7" leaves
    // "3.2.7"; a text without spaces is read whole.
    if (const std::size_t space = text.rfind(' '); space != std::string_view::npos) {
        text.remove_prefix(space + 1);
    }
    const std::size_t point = text.find('.');
    const int major = point == std::string_view::npos ? 0 : IntegerOrZero(text.substr(0, point));
    if (point != std::string_view::npos) text.remove_prefix(point + 1);
    if (const std::size_t second = text.find('.'); second != std::string_view::npos) {
        text = text.substr(0, second);
    }
    const int minor = IntegerOrZero(text);
    // The length of the minor text sets its scale, so leading zeros count: "1.05" is 1 + 5 / 100,
    // while "1.5" is 1 + 5 / 10. An empty minor text adds 0 / 1.
    info.version = major + minor / std::pow(10.0, static_cast<double>(text.size()));
    return info;
}

std::optional<DecodedReply> DecodeReply(std::span<const std::uint8_t> datagram) {
    const std::size_t n = datagram.size();
    // With two bytes at least, the lead and the terminator are never the same byte.
    if (n < 2) return std::nullopt;
    const std::uint8_t lead = datagram[0];
    if ((lead != kLeadFirstGeneration && lead != kLeadSecondGeneration) ||
        datagram[n - 1] != kTerminator) {
        return std::nullopt;
    }

    DecodedReply reply;
    // This stands when the reply carries no firmware element, so FirmwareGeneration still tells
    // the two generations apart.
    reply.item.SetFirmwareVersion(lead == kLeadSecondGeneration ? 2.0 : 1.0);

    const std::size_t end = n - 1;  // the terminator's position
    std::size_t pos = 1;
    while (pos < end) {
        if (pos + 2 > end) return std::nullopt;  // no room for the length byte
        const std::uint8_t type = datagram[pos];
        const std::uint8_t length = datagram[pos + 1];
        // The password and command port have fixed sizes whatever their length byte says, though
        // that byte is still stepped over. Together with the bounds check below, this guarantees
        // that value[0] and value[1] exist where the switch reads them.
        const std::size_t size = type == kElementPassword      ? 1
                                 : type == kElementCommandPort ? 2
                                                               : length;
        const std::size_t start = pos + 2;
        // Ending exactly at the terminator is allowed, so an element of length zero may come last.
        if (start + size > end) return std::nullopt;  // runs past the terminator
        const auto value = datagram.subspan(start, size);

        switch (type) {
            case kElementMac:
                reply.item.MacAddress = HexJoined(value);
                reply.hasMac = true;
                reply.macs.push_back(reply.item.MacAddress);
                break;
            case kElementNetmask:
                reply.item.Netmask = platform::DottedDecimal(value);
                break;
            case kElementGateway:
                reply.item.Gateway = platform::DottedDecimal(value);
                break;
            case kElementDeviceName:
                reply.item.DeviceName = lang::Cp1252ToUtf8(TextValue(value));
                break;
            case kElementPassword:
                reply.item.HasPassword = value[0] != 0;
                break;
            case kElementFirmware:
                // First-generation firmware reports no model text; there the
                // element is skipped like any unknown one.
                if (lead == kLeadSecondGeneration) {
                    const FirmwareInfo info = ParseFirmwareText(TextValue(value));
                    reply.item.ModelKind = info.modelKind;
                    reply.item.SetFirmwareVersion(info.version);
                }
                break;
            case kElementCommandPort:
                // High byte first: 0x13 0x8D is 19 * 256 + 141 = 5005.
                reply.item.CommandPort = value[0] * 256 + value[1];
                break;
            default:
                break;
        }
        // Unknown types also come through here, so they are skipped by their length byte and the
        // walk goes on. Each pass moves on by at least two bytes, so the loop ends.
        pos = start + size;
    }
    return reply;
}

}  // namespace corvane::discovery
