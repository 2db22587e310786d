/*
 * Parses the two shared values from text and picks the ones in force. The setting functions look
 * in the environment first and fall back to the built-in default when the variable is unset or its
 * text does not parse, without reporting it. The parsers are constexpr, so the same code that
 * reads an override also checks the built-in defaults during the build.
 */
#include "transport/settings.h"

#include <cstdlib>

#ifndef CORVANE_DEFAULT_SCRAMBLE_BYTE
#define CORVANE_DEFAULT_SCRAMBLE_BYTE "0xA5"
#endif
#ifndef CORVANE_DEFAULT_CIPHER_KEY
#define CORVANE_DEFAULT_CIPHER_KEY "9C27B5E0D18A46F3B02E7C95A1D46E08"
#endif

namespace corvane::transport {
namespace {

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::optional<std::uint8_t> ParseByte(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    // A bare "0x" has only two characters and keeps its prefix, so the 'x' then fails as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Three digits bound the value before the range check: at most 999 in decimal or 4095 in
    // hexadecimal. "0xA5" becomes 10, then 10 * 16 + 5 = 165.
    if (text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

constexpr std::optional<CipherKey> ParseKey(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    CipherKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

static_assert(ParseByte(CORVANE_DEFAULT_SCRAMBLE_BYTE).has_value(),
              "CORVANE_SCRAMBLE_BYTE must be a byte value such as 0xA5 or 165");
static_assert(ParseKey(CORVANE_DEFAULT_CIPHER_KEY).has_value(),
              "CORVANE_CIPHER_KEY must be 32 hexadecimal digits");

}  // namespace

std::optional<std::uint8_t> ParseScrambleByte(std::string_view text) { return ParseByte(text); }

std::optional<CipherKey> ParseCipherKey(std::string_view text) { return ParseKey(text); }

// The static_assert above has parsed this same text, so the optional holds a value here.
std::uint8_t DefaultScrambleByte() { return *ParseByte(CORVANE_DEFAULT_SCRAMBLE_BYTE); }

std::string_view DefaultCipherKeyText() { return CORVANE_DEFAULT_CIPHER_KEY; }

std::uint8_t ScrambleByteSetting() {
    if (const char* text = std::getenv(kScrambleByteVariable); text != nullptr) {
        if (const auto value = ParseByte(text)) return *value;
    }
    return DefaultScrambleByte();
}

CipherKey CipherKeySetting() {
    if (const char* text = std::getenv(kCipherKeyVariable); text != nullptr) {
        if (const auto key = ParseKey(text)) return *key;
    }
    return *ParseKey(CORVANE_DEFAULT_CIPHER_KEY);
}

}  // namespace corvane::transport
