// Second-generation message rules that both the transport library (its
// login during the open) and the configuration model (its own login, reads
// and writes) follow: the message codes, the login message and the
// acknowledgements. Header-only, so that the configuration layer uses them
// without linking the library's code.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::transport {

// Message codes; an acknowledgement carries its request's code + 0x80.
inline constexpr std::uint8_t kMsgLogin = 0x01;
inline constexpr std::uint8_t kMsgRestart = 0x02;
inline constexpr std::uint8_t kMsgWrite = 0x04;
inline constexpr std::uint8_t kMsgRead = 0x05;
inline constexpr std::uint8_t kAckLogin = kMsgLogin | 0x80;
inline constexpr std::uint8_t kAckWrite = kMsgWrite | 0x80;

// Login request: code 1, length 8 (two bytes), then the password's first 8
// bytes, zero-filled.
inline std::array<std::uint8_t, 11> BuildLoginPayload(std::string_view password) {
    std::array<std::uint8_t, 11> payload{kMsgLogin, 0, 8};
    const std::size_t n = std::min<std::size_t>(password.size(), 8);
    std::copy_n(password.begin(), n, payload.begin() + 3);
    return payload;
}

// The status byte of an acknowledgement of `code` (its fourth byte); -1 when
// `reply` is shorter or acknowledges something else.
inline int AckStatus(std::span<const std::uint8_t> reply, std::uint8_t code) {
    return reply.size() >= 4 && reply[0] == code ? reply[3] : -1;
}

// The library's open takes a login as accepted only with status 1; the
// configuration model takes it as refused only with status 0 (any other reply
// lets it go on and read).
inline bool IsLoginAccepted(std::span<const std::uint8_t> reply) { return AckStatus(reply, kAckLogin) == 1; }
inline bool IsLoginRefused(std::span<const std::uint8_t> reply) { return AckStatus(reply, kAckLogin) == 0; }

// A write is refused with status 1.
inline bool IsWriteRefused(std::span<const std::uint8_t> reply) { return AckStatus(reply, kAckWrite) == 1; }

}  // namespace corvane::transport
