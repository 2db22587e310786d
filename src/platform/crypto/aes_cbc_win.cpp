// AES-128-CBC on whole blocks through Windows CNG (BCrypt), and the random
// source.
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
#include "platform/crypto/aes_cbc_blocks.h"

#include <climits>

namespace corvane::platform {
namespace {

bool Ok(NTSTATUS status) { return status >= 0; }

class CngCbc final : public aes::CbcBlocks {
public:
    CngCbc() = default;
    ~CngCbc() override {
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
        SecureZeroMemory(key_.data(), key_.size());
    }
    CngCbc(const CngCbc&) = delete;
    CngCbc& operator=(const CngCbc&) = delete;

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

    std::optional<std::vector<std::uint8_t>> Run(bool encrypt, const AesBlock& iv,
                                                 std::span<const std::uint8_t> blocks) const override {
        // The IV buffer is updated by CNG, so every call uses its own copy,
        // as it uses its own key object.
        AesBlock chain = iv;
        BCRYPT_KEY_HANDLE keyObject = NewKeyObject();
        if (keyObject == nullptr) return std::nullopt;
        std::vector<std::uint8_t> output(blocks.size() + 16);
        ULONG written = 0;
        PUCHAR input = const_cast<PUCHAR>(blocks.data());
        const auto size = static_cast<ULONG>(blocks.size());
        const auto room = static_cast<ULONG>(output.size());
        const auto ivSize = static_cast<ULONG>(chain.size());
        const NTSTATUS status =
            encrypt ? BCryptEncrypt(keyObject, input, size, nullptr, chain.data(), ivSize, output.data(), room, &written, 0)
                    : BCryptDecrypt(keyObject, input, size, nullptr, chain.data(), ivSize, output.data(), room, &written, 0);
        BCryptDestroyKey(keyObject);
        if (!Ok(status)) return std::nullopt;
        output.resize(written);
        return output;
    }

private:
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

namespace aes {

std::unique_ptr<CbcBlocks> CreateSystemCbc(const AesKey128& key) {
    auto cipher = std::make_unique<CngCbc>();
    if (!cipher->Init(key)) return nullptr;
    return cipher;
}

}  // namespace aes

bool FillRandom(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    if (out.size() > ULONG_MAX) return false;
    return Ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace corvane::platform
