// The first-generation login cipher: XTEA with 32 cycles, enciphering only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::config {

using TeaKey = std::array<std::uint32_t, 4>;

class TEA {
public:
    explicit TEA(const TeaKey& key) : key_(key) {}

    void EncipherBlock(const std::uint32_t in[2], std::uint32_t out[2]) const;

    // The 16 lowercase hexadecimal digits of the enciphered password: its
    // bytes up to the first zero byte, at most 8, zero-padded to one block.
    std::string EncipherText(std::string_view bytes) const;

private:
    TeaKey key_;
};

// The key that first-generation converter firmware expects in the login.
// Default: kDefaultLoginKey (shared with the simulated converters); the
// environment variable CORVANE_V1_LOGIN_KEY, 32 hexadecimal digits (word 0
// first, each word big-endian), overrides it.
inline constexpr TeaKey kDefaultLoginKey = {0x4E585237, 0x33302D4C, 0x4F47494E, 0x2D4B4559};
inline constexpr const char* kLoginKeyVariable = "CORVANE_V1_LOGIN_KEY";

// The login key in force; an unreadable override falls back to the default.
TeaKey LoginKeySetting();
// Parses 32 hexadecimal digits; false when `text` is anything else.
bool ParseTeaKey(std::string_view text, TeaKey& key);

}  // namespace corvane::config
