// Values that the transport libraries share with the converters' firmware
// (and with the simulated converters): the first generation's scrambling byte
// and the second generation's AES-128 key.
//
// Each has a built-in default chosen at build time (CMake cache variables
// CORVANE_SCRAMBLE_BYTE and CORVANE_CIPHER_KEY) and can be overridden when a
// library is loaded through the environment variables of the same names. An
// override that does not parse is ignored and the default applies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::transport {

using CipherKey = std::array<std::uint8_t, 16>;

inline constexpr char kScrambleByteVariable[] = "CORVANE_SCRAMBLE_BYTE";
inline constexpr char kCipherKeyVariable[] = "CORVANE_CIPHER_KEY";

// "165", "0xA5" or "0XA5"; nothing for anything else or a value above 255.
std::optional<std::uint8_t> ParseScrambleByte(std::string_view text);

// Exactly 32 hexadecimal digits (either case), decoded two at a time.
std::optional<CipherKey> ParseCipherKey(std::string_view text);

// The built-in defaults.
std::uint8_t DefaultScrambleByte();
std::string_view DefaultCipherKeyText();

// The values in force: the environment's override when it parses, else the
// default. Read them once, at load, not per connection.
std::uint8_t ScrambleByteSetting();
CipherKey CipherKeySetting();

}  // namespace corvane::transport
