/*
 * Checks the cipher behind the login key at three levels: single blocks against known vectors,
 * passwords turned into hex text, and the key read from a setting. The block test comes first
 * because the text test builds on it, reusing its first vector and comparing a padded password
 * with EncipherBlock's own output. The last test changes an environment variable of the whole
 * process, so it has to unset it again before it ends.
 */
#include "config/tea.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process_env.h"

namespace corvane::config {
namespace {

// The key's bytes count up from 00 to 0F, so a swapped word or byte order would show.
constexpr TeaKey kCountingKey = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
constexpr TeaKey kZeroKey = {0, 0, 0, 0};

TEST(TEA, PublishedXteaVectors) {
    const struct {
        TeaKey key;
        std::uint32_t plain[2];
        std::uint32_t cipher[2];
    } cases[] = {
        {kCountingKey, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
        {kCountingKey, {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
        {kCountingKey, {0x5A5B6E27, 0x8948D77F}, {0x41414141, 0x41414141}},
        {kZeroKey, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
        {kZeroKey, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
        {kZeroKey, {0x70E1225D, 0x6E4E7655}, {0x41414141, 0x41414141}},
    };
    for (const auto& c : cases) {
        std::uint32_t out[2];
        TEA(c.key).EncipherBlock(c.plain, out);
        EXPECT_EQ(out[0], c.cipher[0]);
        EXPECT_EQ(out[1], c.cipher[1]);
    }
}

TEST(TEA, EncipherTextIsSixteenLowercaseHexDigits) {
    const TEA tea(kCountingKey);
    // The password's bytes form the block big-endian: "ABCDEFGH" is the first vector.
    EXPECT_EQ(tea.EncipherText("ABCDEFGH"), "497df3d072612cb5");
    EXPECT_EQ(tea.EncipherText("ABCDEFGHIJ"), "497df3d072612cb5");  // only 8 count
    // The zero byte is the ninth, already past the block.
    EXPECT_EQ(tea.EncipherText(std::string("ABCDEFGH\0X", 10)), "497df3d072612cb5");
    EXPECT_EQ(TEA(kZeroKey).EncipherText("AAAAAAAA"), "ed23375a821a8c2d");

    // Covers the empty password, bytes above 0x7F and a full block.
    for (const char* password : {"", "a", "\xE7\xE3o", "12345678"}) {
        const std::string text = tea.EncipherText(password);
        EXPECT_EQ(text.size(), 16u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        EXPECT_EQ(text, tea.EncipherText(password));  // no salt, no counter
    }
    // A short password is zero-padded: "A" is the block 41 00 00 00 00 00 00 00.
    std::uint32_t out[2];
    // Big-endian packing puts the 'A' (0x41) in the top byte of the first word.
    const std::uint32_t in[2] = {0x41000000, 0};
    tea.EncipherBlock(in, out);
    char expected[17];
    // The width of 8 keeps leading zeros, so both words together give 16 digits.
    std::snprintf(expected, sizeof expected, "%08x%08x", out[0], out[1]);
    EXPECT_EQ(tea.EncipherText("A"), expected);
}

TEST(TEA, LoginKeySettingAndItsOverride) {
    TeaKey key{};
    EXPECT_TRUE(ParseTeaKey("000102030405060708090a0B0C0D0E0F", key));
    EXPECT_EQ(key, kCountingKey);
    // Sixteen digits are only half a key; the next text has the right length but ends in a letter
    // that is no hex digit.
    EXPECT_FALSE(ParseTeaKey("0001020304050607", key));
    EXPECT_FALSE(ParseTeaKey("000102030405060708090a0b0c0d0e0g", key));

    corvane::testing::UnsetEnvironment(kLoginKeyVariable);
    EXPECT_EQ(LoginKeySetting(), kDefaultLoginKey);
    corvane::testing::SetEnvironment(kLoginKeyVariable, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(LoginKeySetting(), kCountingKey);
    // A text that does not parse counts as no setting, and the default key applies.
    corvane::testing::SetEnvironment(kLoginKeyVariable, "not a key");
    EXPECT_EQ(LoginKeySetting(), kDefaultLoginKey);
    corvane::testing::UnsetEnvironment(kLoginKeyVariable);
}

}  // namespace
}  // namespace corvane::config
