// AES-128-CBC of the platform layer against the published vectors, and what
// happens to damaged ciphertexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/aes_cbc.h"

namespace corvane::platform {
namespace {

// Checks the AES-128-CBC cipher first against known vectors, then by its properties: padded
// lengths, round trips, the spread of damage and the inputs it refuses. Most tests turn hex or
// small patterns into bytes, make a cipher for one key, and pass the IV and padding mode with each
// call. Encrypt and Decrypt return an optional, so a refusal shows as an empty result. Decrypting
// with no padding mode lets a test see the pad bytes, and encrypting that way lets it forge them.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // An odd last digit is dropped: "abc" gives the single byte 0xAB. Adding to i, rather than
    // subtracting from the unsigned size, keeps an empty string from wrapping round.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> HexArray(const std::string& text) {
    std::array<std::uint8_t, N> out{};
    const auto bytes = Hex(text);
    // The copy goes by the text's length, so the text must give at most N bytes; a shorter one
    // leaves the rest zero.
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(Aes128Cbc, Fips197SingleBlock) {
    // FIPS-197 appendix C.1: one block; CBC with a zero IV is the bare cipher.
    const auto cipher = CreateAes128Cbc(HexArray<16>("000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(cipher);
    const auto plain = Hex("00112233445566778899aabbccddeeff");
    const auto expected = Hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // An empty optional never equals a vector, so a refusal fails this comparison as well.
    EXPECT_EQ(cipher->Encrypt(AesBlock{}, plain, CipherPadding::kNone), expected);
    EXPECT_EQ(cipher->Decrypt(AesBlock{}, expected, CipherPadding::kNone), plain);
}

TEST(Aes128Cbc, Sp80038aCbcAes128) {
    // NIST SP 800-38A F.2.1 (encrypt) and F.2.2 (decrypt).
    const auto cipher = CreateAes128Cbc(HexArray<16>("2b7e151628aed2a6abf7158809cf4f3c"));
    ASSERT_TRUE(cipher);
    const auto iv = HexArray<16>("000102030405060708090a0b0c0d0e0f");
    const auto plain = Hex(
        "6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    const auto expected = Hex(
        "7649abac8119b246cee98e9b12e9197d"
        "5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7");
    // Four blocks bring the chaining into play: from the second on, each block is mixed with the
    // ciphertext before it, so only the first depends on the IV alone.
    EXPECT_EQ(cipher->Encrypt(iv, plain, CipherPadding::kNone), expected);
    EXPECT_EQ(cipher->Decrypt(iv, expected, CipherPadding::kNone), plain);
}

TEST(Aes128Cbc, Pkcs7AddsOneToSixteenBytesAndRoundTrips) {
    const auto cipher = CreateAes128Cbc(AesKey128{1, 2, 3});
    ASSERT_TRUE(cipher);
    // Lengths 0 to 33 take in the empty text and both sides of one and two full blocks.
    for (std::size_t length = 0; length <= 33; ++length) {
        std::vector<std::uint8_t> plain(length, static_cast<std::uint8_t>(length));
        const auto encrypted = cipher->Encrypt(AesBlock{}, plain, CipherPadding::kPkcs7);
        ASSERT_TRUE(encrypted);
        // Text that already fills its blocks gains a whole block of padding: 15 bytes give 16, 16
        // give 32 and 33 give 48.
        EXPECT_EQ(encrypted->size(), 16 * (length / 16) + 16) << length;
        const auto unpadded = cipher->Decrypt(AesBlock{}, *encrypted, CipherPadding::kNone);
        ASSERT_TRUE(unpadded);
        // The pad byte holds the number of bytes added: 16 for length 0, 1 for length 15, 15 for
        // length 33.
        const std::uint8_t pad = static_cast<std::uint8_t>(16 - length % 16);
        EXPECT_EQ(unpadded->back(), pad);
        EXPECT_EQ(cipher->Decrypt(AesBlock{}, *encrypted, CipherPadding::kPkcs7), plain) << length;
    }
}

TEST(Aes128Cbc, FlippedCiphertextBitFlipsTheSameBitOfTheNextBlock) {
    const auto cipher = CreateAes128Cbc(HexArray<16>("2b7e151628aed2a6abf7158809cf4f3c"));
    std::vector<std::uint8_t> plain(48);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    auto encrypted = *cipher->Encrypt(AesBlock{}, plain, CipherPadding::kNone);
    // Decryption XORs each deciphered block with the ciphertext block before it, so this bit
    // passes straight into block 1, while block 0 itself deciphers to something unrelated.
    encrypted[5] ^= 0x10;  // block 0, byte 5
    const auto damaged = *cipher->Decrypt(AesBlock{}, encrypted, CipherPadding::kNone);
    // Block 0 is garbled, block 1 differs in exactly that bit, block 2 is intact.
    EXPECT_NE(std::vector(damaged.begin(), damaged.begin() + 16), std::vector(plain.begin(), plain.begin() + 16));
    for (std::size_t i = 16; i < 32; ++i) {
        // Index 21 is byte 5 of block 1, which starts at 16.
        EXPECT_EQ(damaged[i], i == 21 ? (plain[i] ^ 0x10) : plain[i]) << i;
    }
    EXPECT_EQ(std::vector(damaged.begin() + 32, damaged.end()), std::vector(plain.begin() + 32, plain.end()));
}

TEST(Aes128Cbc, RefusesBadPaddingAndBadLengths) {
    const auto cipher = CreateAes128Cbc(AesKey128{9});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> lastBlock;
    };
    std::vector<std::uint8_t> zeroPad(16, 0);
    std::vector<std::uint8_t> pad17(16, 17);
    std::vector<std::uint8_t> mixed(16, 4);
    // The last byte, 4, claims indices 12 to 15 as padding, so a check of the last byte alone
    // would accept this block.
    mixed[13] = 3;  // one of the last four pad bytes is wrong
    for (const Case& c : {Case{"pad 0", zeroPad}, Case{"pad 17", pad17}, Case{"uneven pad", mixed}}) {
        // Encrypted without padding, the block deciphers to exactly these bytes, which the padded
        // mode must then judge.
        const auto encrypted = cipher->Encrypt(AesBlock{}, c.lastBlock, CipherPadding::kNone);
        ASSERT_TRUE(encrypted);
        EXPECT_FALSE(cipher->Decrypt(AesBlock{}, *encrypted, CipherPadding::kPkcs7)) << c.name;
    }
    EXPECT_FALSE(cipher->Decrypt(AesBlock{}, std::vector<std::uint8_t>(15), CipherPadding::kPkcs7));
    // Even an empty text encrypts to 16 bytes with padding, so an empty ciphertext cannot be a
    // valid one.
    EXPECT_FALSE(cipher->Decrypt(AesBlock{}, std::vector<std::uint8_t>{}, CipherPadding::kPkcs7));
    EXPECT_FALSE(cipher->Encrypt(AesBlock{}, std::vector<std::uint8_t>(17), CipherPadding::kNone));
}

TEST(Aes128Cbc, RandomSourceFillsBuffers) {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    ASSERT_TRUE(FillRandom(a));
    ASSERT_TRUE(FillRandom(b));
    // Two equal draws of 32 random bytes are practically impossible, and buffers left at zero
    // would be caught here too.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace corvane::platform
