// IPv4 dotted text as the sockets interface's inet_addr reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::discovery {

inline constexpr std::uint32_t kInetAddrNone = 0xFFFFFFFFu;

// The host-order address of `text`, in the classic forms a.b.c.d, a.b.c
// (c is 16 bits), a.b (b is 24 bits) and a (32 bits), each part decimal,
// octal (leading 0) or hexadecimal (leading 0x); trailing blanks are allowed.
// Any other text gives kInetAddrNone, which is also 255.255.255.255.
std::uint32_t InetAddr(std::string_view text);

// The bytes as decimal numbers joined by dots ("255.255.255.0"), however many
// there are: the converters' address elements and settings.
std::string DottedDecimal(std::span<const std::uint8_t> bytes);

}  // namespace corvane::discovery
