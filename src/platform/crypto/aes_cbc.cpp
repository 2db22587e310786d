// Aes128Cbc over the system's whole-block cipher: length checks and PKCS#7
// padding, the same on every system.
#include "platform/crypto/aes_cbc.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/crypto/aes_cbc_blocks.h"

namespace corvane::platform {
namespace {

constexpr std::size_t kBlock = 16;

// Makes sure the system cipher sees only whole blocks, and lengths that fit an int.
class PaddedAes128Cbc final : public Aes128Cbc {
public:
    explicit PaddedAes128Cbc(std::unique_ptr<aes::CbcBlocks> blocks) : blocks_(std::move(blocks)) {}

    std::optional<std::vector<std::uint8_t>> Encrypt(const AesBlock& iv, std::span<const std::uint8_t> plaintext,
                                                     CipherPadding padding) const override {
        // OpenSSL takes the length as an int. The 32 spare bytes leave room for the pad of up to
        // 16 added below.
        if (plaintext.size() > static_cast<std::size_t>(INT_MAX - 32)) return std::nullopt;
        if (padding == CipherPadding::kNone) {
            if (plaintext.size() % kBlock != 0) return std::nullopt;
            return blocks_->Run(true, iv, plaintext);
        }
        // 1 to 16 pad bytes, each holding the pad length.
        const std::size_t pad = kBlock - plaintext.size() % kBlock;
        std::vector<std::uint8_t> padded(plaintext.begin(), plaintext.end());
        padded.resize(plaintext.size() + pad, static_cast<std::uint8_t>(pad));
        return blocks_->Run(true, iv, padded);
    }

    std::optional<std::vector<std::uint8_t>> Decrypt(const AesBlock& iv, std::span<const std::uint8_t> ciphertext,
                                                     CipherPadding padding) const override {
        if (ciphertext.size() % kBlock != 0) return std::nullopt;
        // Even an empty message is padded to one block. This check also guarantees that back()
        // below has a byte to read.
        if (padding == CipherPadding::kPkcs7 && ciphertext.empty()) return std::nullopt;
        if (ciphertext.size() > static_cast<std::size_t>(INT_MAX - 32)) return std::nullopt;
        auto output = blocks_->Run(false, iv, ciphertext);
        if (!output || padding == CipherPadding::kNone) return output;
        // The whole pad is checked, not only its last byte.
        const std::uint8_t pad = output->back();
        // A pad of at most 16 cannot reach before the start of the output, which holds at least
        // one block here.
        if (pad == 0 || pad > kBlock) return std::nullopt;
        if (!std::all_of(output->end() - pad, output->end(), [pad](std::uint8_t b) { return b == pad; })) {
            return std::nullopt;
        }
        output->resize(output->size() - pad);
        return output;
    }

private:
    const std::unique_ptr<aes::CbcBlocks> blocks_;
};

}  // namespace

std::unique_ptr<Aes128Cbc> CreateAes128Cbc(const AesKey128& key) {
    auto blocks = aes::CreateSystemCbc(key);
    // With this check blocks_ is never null, so Encrypt and Decrypt use it without testing.
    if (!blocks) return nullptr;
    return std::make_unique<PaddedAes128Cbc>(std::move(blocks));
}

}  // namespace corvane::platform
