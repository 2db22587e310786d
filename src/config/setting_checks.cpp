/*
 * Decides whether texts and static addresses may be given to a converter, and returns the first
 * problem found instead of showing it. A text is searched for control characters as UTF-8,
 * converted to Windows-1252, searched again and then measured. Addresses are judged in the order
 * address, mask, gateway, and a check that needs an absent setting is skipped.
 */
#include "config/setting_checks.h"

#include <algorithm>
#include <string>

#include "lang/codepage.h"

namespace corvane::config {
namespace {

// Windows-1252 bytes that stand for control characters: C0, DEL, and the
// five undefined bytes, which the conversion keeps as the C1 controls of
// the same number.
bool IsControlByte(unsigned char b) {
    return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

}  // namespace

std::size_t MaxNameBytes(int /*generation*/) { return 30; }

bool HasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < text.size()) {
            // U+0085 arrives as C2 85 and is refused, while the no-break space U+00A0, C2 A0,
            // passes.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

TextProblem CheckDeviceText(std::string_view text, std::size_t maxBytes) {
    // Searched before the conversion, so a text that also holds an unencodable character is still
    // reported as kControl.
    if (HasControlCharacter(text)) return TextProblem::kControl;
    const auto bytes = lang::Utf8ToCp1252(text);
    if (!bytes) return TextProblem::kNotEncodable;
    if (std::any_of(bytes->begin(), bytes->end(),
                    [](char c) { return IsControlByte(static_cast<unsigned char>(c)); })) {
        return TextProblem::kControl;
    }
    // Measured after the conversion: an e with an acute accent takes two bytes in UTF-8 but counts
    // as one here. Exactly maxBytes still fits.
    return bytes->size() > maxBytes ? TextProblem::kTooLong : TextProblem::kNone;
}

const char* CheckStaticAddresses(const StaticAddresses& s, std::span<const platform::Ipv4> held) {
    const bool maskUsable = s.netmask && platform::MaskPrefix(*s.netmask).value_or(0) > 0;
    if (s.ip) {
        const platform::Ipv4 ip = *s.ip;
        if (!ip.IsUnicastHost()) return "IP_ADDRESS";
        if (maskUsable && platform::Ipv4Network{ip, *s.netmask}.IsNetworkOrBroadcast(ip)) return "IP_ADDRESS";
        if (s.gateway && *s.gateway == ip) return "IP_ADDRESS";
        if (std::find(held.begin(), held.end(), ip) != held.end()) return "IP_ADDRESS";
    }
    if (s.netmask && !maskUsable) return "NETMASK";
    if (s.gateway && !s.gateway->IsUnspecified()) {
        if (!s.gateway->IsUnicastHost()) return "GATEWAY";
        // Without both address and mask the network is unknown, so the gateway only has to be a
        // unicast host.
        if (s.ip && maskUsable && !platform::Ipv4Network{*s.ip, *s.netmask}.IsHost(*s.gateway)) return "GATEWAY";
    }
    return nullptr;
}

}  // namespace corvane::config
