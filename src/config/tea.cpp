/*
 * Enciphers the login password into hexadecimal text and supplies the key for it. EncipherText
 * packs the password into one 8-byte block, runs EncipherBlock over its two words and prints the
 * result. LoginKeySetting chooses between the built-in key and an environment override, which
 * ParseTeaKey reads.
 */
#include "config/tea.h"

#include <cstdlib>

namespace corvane::config {

void TEA::EncipherBlock(const std::uint32_t in[2], std::uint32_t out[2]) const {
    std::uint32_t y = in[0];
    std::uint32_t z = in[1];
    std::uint32_t sum = 0;
    constexpr std::uint32_t kDelta = 0x9E3779B9;
    for (int cycle = 0; cycle < 32; ++cycle) {
        // The key word is picked by the running sum, which must grow between the two halves: the
        // first cycle uses key_[0] here, then key_[3] below, as bits 11 and 12 of 0x9E3779B9 are
        // both set.
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key_[sum & 3]);
        sum += kDelta;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key_[(sum >> 11) & 3]);
    }
    out[0] = y;
    out[1] = z;
}

std::string TEA::EncipherText(std::string_view bytes) const {
    std::uint8_t block[8] = {};
    for (std::size_t i = 0; i < bytes.size() && i < 8 && bytes[i] != '\0'; ++i) {
        block[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    auto word = [&](int at) {
        // The first byte is the highest, so "abcd" becomes 0x61626364. Each byte is widened before
        // its shift to keep the arithmetic unsigned.
        return std::uint32_t{block[at]} << 24 | std::uint32_t{block[at + 1]} << 16 |
               std::uint32_t{block[at + 2]} << 8 | std::uint32_t{block[at + 3]};
    };
    const std::uint32_t in[2] = {word(0), word(4)};
    std::uint32_t out[2];
    EncipherBlock(in, out);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t w : out) {
        // Goes from the highest digit down and keeps leading zeros, so each word gives eight
        // digits.
        for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(w >> shift) & 0xF]);
    }
    return text;
}

bool ParseTeaKey(std::string_view text, TeaKey& key) {
    if (text.size() != 32) return false;
    TeaKey parsed{};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
        // Digits 0 to 7 fill word 0, the next eight word 1, and so on; each step moves the earlier
        // digits up by four bits.
        parsed[i / 8] = parsed[i / 8] << 4 | digit;
    }
    // Assigned only once all 32 digits are read, so a failed parse leaves the caller's key
    // unchanged.
    key = parsed;
    return true;
}

TeaKey LoginKeySetting() {
    TeaKey key = kDefaultLoginKey;
    if (const char* text = std::getenv(kLoginKeyVariable)) {
        // The length must be exact: an empty value, a "0x" prefix or a trailing space selects the
        // default without any message.
        if (!ParseTeaKey(text, key)) key = kDefaultLoginKey;
    }
    return key;
}

}  // namespace corvane::config
