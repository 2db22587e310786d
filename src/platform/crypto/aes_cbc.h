// AES-128 in CBC mode (FIPS 197, NIST SP 800-38A) and a cryptographic random
// source, behind one small interface. Length checks and padding are
// aes_cbc.cpp; the system's cipher of whole blocks and the random source are
// aes_cbc_posix.cpp (OpenSSL libcrypto, EVP interface) and aes_cbc_win.cpp
// (Windows CNG).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::platform {

using AesKey128 = std::array<std::uint8_t, 16>;
using AesBlock = std::array<std::uint8_t, 16>;

enum class CipherPadding {
    kNone,   // input must be a whole number of blocks
    kPkcs7,  // 1 to 16 pad bytes, each holding the pad length
};

// One key, used for any number of independent messages. Safe to use from
// several threads at once: every call keeps its own cipher state.
class Aes128Cbc {
public:
    virtual ~Aes128Cbc() = default;

    // Nothing on failure (kNone with a partial block, library failure).
    virtual std::optional<std::vector<std::uint8_t>> Encrypt(
        const AesBlock& iv, std::span<const std::uint8_t> plaintext, CipherPadding padding) const = 0;

    // Nothing when the length is not a positive multiple of 16 (kPkcs7) or a
    // multiple of 16 (kNone), or when the padding is not valid PKCS#7.
    virtual std::optional<std::vector<std::uint8_t>> Decrypt(
        const AesBlock& iv, std::span<const std::uint8_t> ciphertext, CipherPadding padding) const = 0;
};

// Nothing when the system's cipher cannot be set up.
std::unique_ptr<Aes128Cbc> CreateAes128Cbc(const AesKey128& key);

// Fills `out` from the system's cryptographic random source; false on failure.
bool FillRandom(std::span<std::uint8_t> out);

}  // namespace corvane::platform
