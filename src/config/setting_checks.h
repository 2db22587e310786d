// What a converter may be given, checked before anything is written: texts
// that the converter stores as they are (no control character, which the
// first generation's line protocol would take for the end of a command, in
// Windows-1252, never longer than the converter keeps), and static addresses
// with which it stays reachable. The configuration session runs these in the
// window's order for the window, `set`, plans and restores alike.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/net/ipv4.h"

namespace corvane::config {

// The longest name a converter of `generation` stores, in Windows-1252
// bytes (one per character): both generations keep 30.
std::size_t MaxNameBytes(int generation);
// The longest password either generation keeps.
inline constexpr std::size_t kMaxPasswordBytes = 8;

enum class TextProblem {
    kNone,
    kNotEncodable,  // not UTF-8, or a character without a Windows-1252 form
    kControl,       // a control character (C0, DEL or C1)
    kTooLong,       // more than the converter keeps
};
// Whether the UTF-8 `text` can go to a converter as it is.
TextProblem CheckDeviceText(std::string_view text, std::size_t maxBytes);
// Whether the UTF-8 `text` holds a control character (C0, DEL or C1).
bool HasControlCharacter(std::string_view text);

// The static address settings that are known (a check of a request alone
// knows only what it asks for).
struct StaticAddresses {
    std::optional<platform::Ipv4> ip;
    std::optional<platform::Ipv4> netmask;
    std::optional<platform::Ipv4> gateway;
};
// The field key ("IP_ADDRESS", "NETMASK" or "GATEWAY") of the first setting
// with which the converter would be lost, or null:
// - the address a unicast host address (not 0.0.0.0/8, loopback, multicast,
//   240.0.0.0/4 or the broadcast), not its network's own or broadcast
//   address, not its gateway, and none of `held` (addresses that another
//   device answers at);
// - the mask contiguous and not 0.0.0.0;
// - the gateway 0.0.0.0 (none) or a host of the converter's network.
const char* CheckStaticAddresses(const StaticAddresses& settings, std::span<const platform::Ipv4> held = {});

}  // namespace corvane::config
