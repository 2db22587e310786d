// AES-128-CBC through Windows CNG (BCrypt). CNG adds PKCS#7 padding on
// encryption (BCRYPT_BLOCK_PADDING); on decryption the pad is checked here, in
// full, rather than relying on CNG's own check.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include "platform/aes_cbc.h"

#include <climits>

namespace corvane::platform {
namespace {

// An NTSTATUS is negative for warnings and errors, and zero or positive for success and
// informational codes.
bool Ok(NTSTATUS status) { return status >= 0; }

// Owns the provider, the key and the memory the key lives in. Init must succeed once before use;
// after that Encrypt and Decrypt check the lengths and share Run, which changes no member.
class CngAes128Cbc final : public Aes128Cbc {
public:
    // The key goes first, because it depends on both the provider and keyObject_. The memory is
    // wiped only after CNG has let go of it. The null tests serve an Init that stopped halfway.
    ~CngAes128Cbc() override {
        if (key_ != nullptr) BCryptDestroyKey(key_);
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
        SecureZeroMemory(keyObject_.data(), keyObject_.size());
    }

    bool Init(const AesKey128& key) {
        if (!Ok(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
        // The mode is set on the provider before the key is made, as a new key takes over the
        // provider's mode.
        if (!Ok(BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                  reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                  sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
            return false;
        }
        DWORD objectLength = 0;
        ULONG got = 0;
        if (!Ok(BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                  sizeof objectLength, &got, 0))) {
            return false;
        }
        // CNG builds the key inside this buffer, so it must not be resized or freed while key_
        // exists.
        keyObject_.resize(objectLength);
        return Ok(BCryptGenerateSymmetricKey(algorithm_, &key_, keyObject_.data(), objectLength,
                                             const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0));
    }

    std::optional<std::vector<std::uint8_t>> Encrypt(const AesBlock& iv, std::span<const std::uint8_t> plaintext,
                                                     CipherPadding padding) const override {
        // Without padding CBC can only take whole blocks; with PKCS#7 any length will do, an empty
        // text included.
        if (padding == CipherPadding::kNone && plaintext.size() % 16 != 0) return std::nullopt;
        return Run(true, iv, plaintext, padding);
    }

    std::optional<std::vector<std::uint8_t>> Decrypt(const AesBlock& iv, std::span<const std::uint8_t> ciphertext,
                                                     CipherPadding padding) const override {
        if (ciphertext.size() % 16 != 0) return std::nullopt;
        // Padding adds at least one byte, so even an empty text encrypts to 16 bytes and a padded
        // ciphertext is never empty.
        if (padding == CipherPadding::kPkcs7 && ciphertext.empty()) return std::nullopt;
        return Run(false, iv, ciphertext, padding);
    }

private:
    std::optional<std::vector<std::uint8_t>> Run(bool encrypt, const AesBlock& iv, std::span<const std::uint8_t> input,
                                                 CipherPadding padding) const {
        // Keeps the lengths, with the 16 bytes added below, within the ULONG that CNG takes.
        if (input.size() > static_cast<std::size_t>(INT_MAX - 32)) return std::nullopt;
        // The IV buffer is updated by CNG, so every call uses its own copy;
        // the key handle itself may be shared between threads.
        AesBlock chain = iv;
        // Decryption passes no padding flag, so the pad bytes come back in the output for the
        // check below.
        const ULONG flags = encrypt && padding == CipherPadding::kPkcs7 ? BCRYPT_BLOCK_PADDING : 0;
        // PKCS#7 adds 1 to 16 bytes: 20 bytes grow to 32, and 32 grow to 48, which uses the spare
        // block in full.
        std::vector<std::uint8_t> output(input.size() + 16);
        ULONG written = 0;
        NTSTATUS status;
        if (encrypt) {
            status = BCryptEncrypt(key_, const_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), nullptr,
                                   chain.data(), static_cast<ULONG>(chain.size()), output.data(),
                                   static_cast<ULONG>(output.size()), &written, flags);
        } else {
            status = BCryptDecrypt(key_, const_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), nullptr,
                                   chain.data(), static_cast<ULONG>(chain.size()), output.data(),
                                   static_cast<ULONG>(output.size()), &written, flags);
        }
        if (!Ok(status)) return std::nullopt;
        output.resize(written);
        if (!encrypt && padding == CipherPadding::kPkcs7) {
            if (output.empty()) return std::nullopt;
            const std::uint8_t pad = output.back();
            // Must come before the loop: a pad longer than the output would make the start index
            // wrap round.
            if (pad == 0 || pad > 16 || pad > output.size()) return std::nullopt;
            // Each pad byte holds the pad's length. A last block ending in 04 04 04 04 loses four
            // bytes and leaves 12; 03 04 04 04 is refused.
            for (std::size_t i = output.size() - pad; i < output.size(); ++i) {
                if (output[i] != pad) return std::nullopt;
            }
            output.resize(output.size() - pad);
        }
        return output;
    }

    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
    std::vector<UCHAR> keyObject_;
};

}  // namespace

// Gives null if any CNG step fails; the destructor then releases whatever Init had opened.
std::unique_ptr<Aes128Cbc> CreateAes128Cbc(const AesKey128& key) {
    auto cipher = std::make_unique<CngAes128Cbc>();
    if (!cipher->Init(key)) return nullptr;
    return cipher;
}

bool FillRandom(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    // The length is cast to ULONG below; a larger one would be cut short and leave the end of the
    // buffer unfilled.
    if (out.size() > ULONG_MAX) return false;
    // The flag for the system's preferred generator requires a null algorithm handle.
    return Ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace corvane::platform
