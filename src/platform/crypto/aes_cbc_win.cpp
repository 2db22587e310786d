// AES-128-CBC through Windows CNG (BCrypt). CNG adds PKCS#7 padding on
// encryption (BCRYPT_BLOCK_PADDING); on decryption the pad is checked here, in
// full, rather than relying on CNG's own check.
//
// Every call makes a key object of its own from the stored key bytes: some
// CNG implementations (Wine's among them) keep the chaining state in the key
// object and only restart it when the IV given differs from the last one, so
// a shared key object would neither restart each message nor be safe to use
// from several threads.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include "platform/crypto/aes_cbc.h"

#include <climits>

namespace corvane::platform {
namespace {

bool Ok(NTSTATUS status) { return status >= 0; }

class CngAes128Cbc final : public Aes128Cbc {
public:
    ~CngAes128Cbc() override {
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
        SecureZeroMemory(key_.data(), key_.size());
    }

    bool Init(const AesKey128& key) {
        if (!Ok(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
        if (!Ok(BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                  reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                  sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
            return false;
        }
        key_ = key;
        // A first key object proves that the system takes the key.
        BCRYPT_KEY_HANDLE probe = NewKeyObject();
        if (probe == nullptr) return false;
        BCryptDestroyKey(probe);
        return true;
    }

    std::optional<std::vector<std::uint8_t>> Encrypt(const AesBlock& iv, std::span<const std::uint8_t> plaintext,
                                                     CipherPadding padding) const override {
        if (padding == CipherPadding::kNone && plaintext.size() % 16 != 0) return std::nullopt;
        return Run(true, iv, plaintext, padding);
    }

    std::optional<std::vector<std::uint8_t>> Decrypt(const AesBlock& iv, std::span<const std::uint8_t> ciphertext,
                                                     CipherPadding padding) const override {
        if (ciphertext.size() % 16 != 0) return std::nullopt;
        if (padding == CipherPadding::kPkcs7 && ciphertext.empty()) return std::nullopt;
        return Run(false, iv, ciphertext, padding);
    }

private:
    std::optional<std::vector<std::uint8_t>> Run(bool encrypt, const AesBlock& iv, std::span<const std::uint8_t> input,
                                                 CipherPadding padding) const {
        if (input.size() > static_cast<std::size_t>(INT_MAX - 32)) return std::nullopt;
        // The IV buffer is updated by CNG, so every call uses its own copy,
        // as it uses its own key object.
        AesBlock chain = iv;
        BCRYPT_KEY_HANDLE keyObject = NewKeyObject();
        if (keyObject == nullptr) return std::nullopt;
        const ULONG flags = encrypt && padding == CipherPadding::kPkcs7 ? BCRYPT_BLOCK_PADDING : 0;
        std::vector<std::uint8_t> output(input.size() + 16);
        ULONG written = 0;
        NTSTATUS status;
        if (encrypt) {
            status = BCryptEncrypt(keyObject, const_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), nullptr,
                                   chain.data(), static_cast<ULONG>(chain.size()), output.data(),
                                   static_cast<ULONG>(output.size()), &written, flags);
        } else {
            status = BCryptDecrypt(keyObject, const_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), nullptr,
                                   chain.data(), static_cast<ULONG>(chain.size()), output.data(),
                                   static_cast<ULONG>(output.size()), &written, flags);
        }
        BCryptDestroyKey(keyObject);
        if (!Ok(status)) return std::nullopt;
        output.resize(written);
        if (!encrypt && padding == CipherPadding::kPkcs7) {
            if (output.empty()) return std::nullopt;
            const std::uint8_t pad = output.back();
            if (pad == 0 || pad > 16 || pad > output.size()) return std::nullopt;
            for (std::size_t i = output.size() - pad; i < output.size(); ++i) {
                if (output[i] != pad) return std::nullopt;
            }
            output.resize(output.size() - pad);
        }
        return output;
    }

    // A fresh key object (its memory kept by CNG); nothing on failure.
    BCRYPT_KEY_HANDLE NewKeyObject() const {
        BCRYPT_KEY_HANDLE keyObject = nullptr;
        if (!Ok(BCryptGenerateSymmetricKey(algorithm_, &keyObject, nullptr, 0, const_cast<PUCHAR>(key_.data()),
                                           static_cast<ULONG>(key_.size()), 0))) {
            return nullptr;
        }
        return keyObject;
    }

    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    AesKey128 key_{};
};

}  // namespace

std::unique_ptr<Aes128Cbc> CreateAes128Cbc(const AesKey128& key) {
    auto cipher = std::make_unique<CngAes128Cbc>();
    if (!cipher->Init(key)) return nullptr;
    return cipher;
}

bool FillRandom(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    if (out.size() > ULONG_MAX) return false;
    return Ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace corvane::platform
