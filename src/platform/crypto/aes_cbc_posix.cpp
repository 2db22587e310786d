// AES-128-CBC on whole blocks through OpenSSL's EVP cipher interface, and
// the random source.
#include "platform/crypto/aes_cbc.h"
#include "platform/crypto/aes_cbc_blocks.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#if defined(__linux__)
#include <sys/random.h>

#include <cerrno>
#endif

namespace corvane::platform {
namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// The cipher is looked up once per key object: OpenSSL 3 otherwise looks
// the algorithm up again (under a lock) at every initialisation.
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
struct CipherDeleter {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherDeleter>;
Cipher FetchCipher() { return Cipher(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)); }
const EVP_CIPHER* Algorithm(const Cipher& fetched) { return fetched ? fetched.get() : EVP_aes_128_cbc(); }
#else
using Cipher = const EVP_CIPHER*;
Cipher FetchCipher() { return EVP_aes_128_cbc(); }
const EVP_CIPHER* Algorithm(Cipher fetched) { return fetched; }
#endif

class OpenSslCbc final : public aes::CbcBlocks {
public:
    explicit OpenSslCbc(const AesKey128& key) : key_(key), cipher_(FetchCipher()) {}
    ~OpenSslCbc() override { OPENSSL_cleanse(key_.data(), key_.size()); }
    OpenSslCbc(const OpenSslCbc&) = delete;
    OpenSslCbc& operator=(const OpenSslCbc&) = delete;

    std::optional<std::vector<std::uint8_t>> Run(bool encrypt, const AesBlock& iv,
                                                 std::span<const std::uint8_t> blocks) const override {
        Context context(EVP_CIPHER_CTX_new());
        if (!context) return std::nullopt;
        if (EVP_CipherInit_ex(context.get(), Algorithm(cipher_), nullptr, key_.data(), iv.data(),
                              encrypt ? 1 : 0) != 1) {
            return std::nullopt;
        }
        EVP_CIPHER_CTX_set_padding(context.get(), 0);
        std::vector<std::uint8_t> output(blocks.size() + 16);
        int written = 0;
        if (EVP_CipherUpdate(context.get(), output.data(), &written, blocks.data(),
                             static_cast<int>(blocks.size())) != 1) {
            return std::nullopt;
        }
        int last = 0;
        if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) return std::nullopt;
        output.resize(static_cast<std::size_t>(written + last));
        return output;
    }

private:
    AesKey128 key_;
    Cipher cipher_;
};

}  // namespace

namespace aes {

std::unique_ptr<CbcBlocks> CreateSystemCbc(const AesKey128& key) { return std::make_unique<OpenSslCbc>(key); }

}  // namespace aes

bool FillRandom(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
#if defined(__linux__)
    // The kernel's generator directly: one system call for the few bytes a
    // message needs, where OpenSSL's generator checks for a fork and may
    // reseed first (tens of microseconds before a message goes out).
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == out.size()) return true;
#endif
    if (out.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace corvane::platform
