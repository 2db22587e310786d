/*
 * Turns IPv4 text into a number and address bytes into text. InetAddr reads up to four numbers
 * separated by dots, each in its own base, then checks their ranges and packs them, with the last
 * number filling all the bytes left over. Each failure returns kInetAddrNone, so a caller can't
 * tell it from the broadcast address. DottedDecimal works on bytes alone and gives an empty text
 * for no bytes.
 */
#include "discovery/ipv4_text.h"

namespace corvane::discovery {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::uint32_t InetAddr(std::string_view text) {
    std::uint64_t parts[4] = {};
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        if (pos >= text.size() || !(text[pos] >= '0' && text[pos] <= '9')) return kInetAddrNone;
        unsigned base = 10;
        // The leading zero is consumed here and picks the base: "010" is 8, "0x10" is 16, and "08"
        // is refused because 8 is no octal digit.
        if (text[pos] == '0') {
            base = 8;
            ++pos;
            if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
                base = 16;
                ++pos;
            }
        }
        std::uint64_t value = 0;
        // Base 8 means a zero was already read, while "0x" with nothing after it still lacks a
        // digit and fails.
        bool anyDigit = base == 8;  // a lone "0" is a number
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else break;
            if (digit >= base) return kInetAddrNone;
            value = value * base + digit;
            // Checking after each digit keeps value within 32 bits, so the next multiplication
            // can't overflow 64 bits.
            if (value > 0xFFFFFFFFull) return kInetAddrNone;
            anyDigit = true;
        }
        if (!anyDigit) return kInetAddrNone;
        parts[count++] = value;
        if (pos < text.size() && text[pos] == '.') {
            // A dot after the fourth number fails here; a trailing dot after an earlier one fails
            // at the top of the loop, which demands a digit.
            if (count == 4) return kInetAddrNone;
            ++pos;
            continue;
        }
        break;
    }
    for (; pos < text.size(); ++pos) {
        if (!IsBlank(text[pos])) return kInetAddrNone;
    }

    // Indexed by the number of parts less one: the fewer the parts, the more bits the last one may
    // use.
    static constexpr std::uint64_t kLastPartMax[4] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF) return kInetAddrNone;
    }
    if (parts[count - 1] > kLastPartMax[count - 1]) return kInetAddrNone;
    std::uint64_t address = parts[count - 1];
    // For "10.1.2" the last part is 2, and 10 and 1 are shifted by 24 and 16 bits, giving
    // 10.1.0.2.
    for (int i = 0; i < count - 1; ++i) address |= parts[i] << (24 - 8 * i);
    return static_cast<std::uint32_t>(address);
}

std::string DottedDecimal(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text.push_back('.');
        text += std::to_string(b);
    }
    return text;
}

}  // namespace corvane::discovery
