/*
 * Builds and parses the byte layouts that the two protocol generations put on the wire, without
 * doing any input or output. The builders return complete packets for sending. On the receiving
 * side CipherFrameAssembler buffers stream bytes until a frame is whole, then hands its body to
 * DecryptFrameBody; the frame's big-endian length field decides where the next one starts.
 */
#include "transport/framing.h"

#include <algorithm>

namespace corvane::transport {

void Scramble(std::span<std::uint8_t> bytes, std::uint8_t key) {
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(b ^ key);
}

std::vector<std::uint8_t> BuildFramedPacket(std::uint8_t frameByte, std::span<const std::uint8_t> payload,
                                            std::uint8_t key) {
    std::vector<std::uint8_t> packet;
    packet.reserve(payload.size() + 2);
    packet.push_back(frameByte);
    packet.push_back(static_cast<std::uint8_t>(payload.size()));
    packet.insert(packet.end(), payload.begin(), payload.end());
    // Done last, so that frame byte and count are scrambled too: frame byte 2, payload 0x41 and
    // key 0x10 give 02 01 41, sent as 12 11 51.
    Scramble(packet, key);
    return packet;
}

std::vector<std::uint8_t> BuildLoginLine(std::string_view password) {
    std::vector<std::uint8_t> line{'$', 'L', 'O', 'G'};
    line.insert(line.end(), password.begin(), password.end());
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

bool StartsWithLoginRefusal(std::span<const std::uint8_t> chunk) {
    return chunk.size() >= kLoginRefused.size() &&
           std::equal(kLoginRefused.begin(), kLoginRefused.end(), chunk.begin());
}

std::optional<std::vector<std::uint8_t>> BuildCipherFrame(const platform::Aes128Cbc& cipher, std::uint8_t frameByte,
                                                          std::span<const std::uint8_t> payload,
                                                          const std::array<std::uint8_t, kLeadBytes>& lead) {
    if (payload.size() > kMaxPayload) return std::nullopt;
    std::vector<std::uint8_t> plain(lead.begin(), lead.end());
    plain.insert(plain.end(), payload.begin(), payload.end());
    // PKCS#7 adds at least one byte, so 10 payload bytes (12 with the lead) encrypt to 16, but 14
    // (16 with the lead) to 32. With the IV fixed at zero, the lead in front is what varies the
    // first block and, through chaining, the later ones.
    auto encrypted = cipher.Encrypt(kZeroIv, plain, platform::CipherPadding::kPkcs7);
    if (!encrypted || encrypted->size() > 0xFFFF) return std::nullopt;
    std::vector<std::uint8_t> frame;
    frame.reserve(kCipherFrameHeader + encrypted->size());
    frame.push_back(frameByte);
    frame.push_back(static_cast<std::uint8_t>(encrypted->size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(encrypted->size() & 0xFF));
    frame.insert(frame.end(), encrypted->begin(), encrypted->end());
    return frame;
}

std::optional<std::vector<std::uint8_t>> DecryptFrameBody(const platform::Aes128Cbc& cipher,
                                                          std::span<const std::uint8_t> ciphertext) {
    if (ciphertext.empty() || ciphertext.size() % 16 != 0) return std::nullopt;
    auto plain = cipher.Decrypt(kZeroIv, ciphertext, platform::CipherPadding::kPkcs7);
    // The size test must come before the erase, which needs two bytes to remove.
    if (!plain || plain->size() < kLeadBytes) return std::nullopt;
    plain->erase(plain->begin(), plain->begin() + kLeadBytes);
    return plain;
}

void CipherFrameAssembler::Append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

CipherFrameAssembler::Result CipherFrameAssembler::Drain(const platform::Aes128Cbc& cipher,
                                                         std::vector<std::uint8_t>& out) {
    Result result;
    std::size_t start = 0;
    while (buffer_.size() - start >= kCipherFrameHeader) {
        const std::size_t length = (static_cast<std::size_t>(buffer_[start + 1]) << 8) | buffer_[start + 2];
        // Length bytes 0x01 0x10 mean 272, so this frame waits until 275 bytes are there. Its
        // header stays in the buffer and is read again by the next Drain.
        if (buffer_.size() - start < kCipherFrameHeader + length) break;
        const std::span<const std::uint8_t> body(buffer_.data() + start + kCipherFrameHeader, length);
        if (auto payload = DecryptFrameBody(cipher, body)) {
            out.insert(out.end(), payload->begin(), payload->end());
        } else {
            ++result.malformed;
        }
        ++result.frames;
        // A malformed frame is skipped by its length as well, so the next one is still found; even
        // a length of 0 moves on by the three header bytes.
        start += kCipherFrameHeader + length;
    }
    // Whatever follows the last complete frame moves to the front.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return result;
}

}  // namespace corvane::transport
