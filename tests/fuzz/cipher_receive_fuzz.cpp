// The second generation's receive step: cipher frames reassembled from a
// stream however the network cut it into reads, then decrypted with the key
// the library uses.
//
// Input: byte 0 gives n = byte % 16 chunk-size bytes that follow (each a read
// of byte + 1 bytes, taken in turn; n = 0 delivers the stream in one read),
// then the stream itself.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "platform/crypto/aes_cbc.h"
#include "transport/framing.h"
#include "transport/settings.h"

namespace {

using namespace corvane;
using transport::kCipherFrameHeader;

const platform::Aes128Cbc& Cipher() {
    static const std::unique_ptr<platform::Aes128Cbc> cipher = platform::CreateAes128Cbc(transport::CipherKeySetting());
    return *cipher;
}

std::size_t FrameLength(std::span<const std::uint8_t> stream, std::size_t at) {
    return std::size_t{stream[at + 1]} << 8 | stream[at + 2];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::size_t sizeCount = input.Byte() % 16;
    const auto sizes = input.Take(sizeCount);
    // A copy of its own, so that reading past the stream is caught.
    const auto rest = input.Rest();
    const std::vector<std::uint8_t> stream(rest.begin(), rest.end());
    const platform::Aes128Cbc& cipher = Cipher();

    // Reads of the chosen sizes, drained after each read, as the library does.
    transport::CipherFrameAssembler assembler;
    std::vector<std::uint8_t> received;
    std::size_t frames = 0;
    std::size_t malformed = 0;
    std::size_t fed = 0;
    for (std::size_t read = 0; fed < stream.size(); ++read) {
        const std::size_t want = sizes.empty() ? stream.size() : std::size_t{sizes[read % sizes.size()]} + 1;
        const std::size_t n = std::min(want, stream.size() - fed);
        assembler.Append(std::span(stream.data() + fed, n));
        fed += n;
        const auto result = assembler.Drain(cipher, received);
        FUZZ_CHECK(result.malformed <= result.frames);
        frames += result.frames;
        malformed += result.malformed;
        // What stays buffered is the start of one frame, never a whole one.
        const std::size_t buffered = assembler.Buffered();
        FUZZ_CHECK(buffered <= fed);
        const std::size_t at = fed - buffered;
        if (buffered >= kCipherFrameHeader) FUZZ_CHECK(buffered < kCipherFrameHeader + FrameLength(stream, at));
    }

    // The same stream walked frame by frame: the cut must not matter.
    std::vector<std::uint8_t> expected;
    std::size_t expectedFrames = 0;
    std::size_t expectedMalformed = 0;
    std::size_t at = 0;
    while (stream.size() - at >= kCipherFrameHeader &&
           stream.size() - at >= kCipherFrameHeader + FrameLength(stream, at)) {
        const std::size_t length = FrameLength(stream, at);
        const auto body = std::span(stream.data() + at + kCipherFrameHeader, length);
        ++expectedFrames;
        if (auto payload = transport::DecryptFrameBody(cipher, body)) {
            // Lead bytes and at least one pad byte come off the ciphertext.
            FUZZ_CHECK(payload->size() + transport::kLeadBytes + 1 <= length);
            if (payload->size() <= transport::kMaxPayload) {
                // Encrypting the payload again gives a frame that decrypts to it.
                const auto frame = transport::BuildCipherFrame(cipher, stream[at], *payload, {0x5A, 0xC3});
                FUZZ_CHECK(frame.has_value());
                FUZZ_CHECK(frame->size() == kCipherFrameHeader + transport::CipherLength(payload->size()));
                const auto again = transport::DecryptFrameBody(
                    cipher, std::span(frame->data() + kCipherFrameHeader, frame->size() - kCipherFrameHeader));
                FUZZ_CHECK(again.has_value() && *again == *payload);
            }
            expected.insert(expected.end(), payload->begin(), payload->end());
        } else {
            ++expectedMalformed;
        }
        at += kCipherFrameHeader + length;
    }
    FUZZ_CHECK(frames == expectedFrames);
    FUZZ_CHECK(malformed == expectedMalformed);
    FUZZ_CHECK(received == expected);
    FUZZ_CHECK(assembler.Buffered() == stream.size() - at);
    return 0;
}
