// The system's AES-128-CBC under Aes128Cbc (inside the crypto library only).
//
// aes_cbc.cpp keeps what is the same on every system once: the length checks
// and PKCS#7 padding. The system's cipher only enciphers and deciphers whole
// blocks: aes_cbc_posix.cpp (OpenSSL EVP) and aes_cbc_win.cpp (Windows CNG).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/crypto/aes_cbc.h"

namespace corvane::platform::aes {

class CbcBlocks {
public:
    virtual ~CbcBlocks() = default;
    // CBC of `blocks` (a whole number of 16-byte blocks, no padding) under
    // `iv`; nothing when the system's cipher fails. Safe from several threads.
    virtual std::optional<std::vector<std::uint8_t>> Run(bool encrypt, const AesBlock& iv,
                                                         std::span<const std::uint8_t> blocks) const = 0;
};

// Nothing when the system's cipher cannot be set up with `key`.
std::unique_ptr<CbcBlocks> CreateSystemCbc(const AesKey128& key);

}  // namespace corvane::platform::aes
