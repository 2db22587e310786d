// Wire layouts of both generations and the reassembly of cipher frames,
// without sockets.
#include <gtest/gtest.h>

#include "transport/framing.h"
#include "transport/settings.h"

namespace corvane::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each cipher test builds its own instance from the default key text, which must parse, because
// the result is dereferenced directly.
std::shared_ptr<platform::Aes128Cbc> DefaultCipher() {
    return platform::CreateAes128Cbc(*ParseCipherKey(DefaultCipherKeyText()));
}

TEST(FirstGenerationFraming, PacketIsHeaderAndPayloadAllScrambled) {
    const Bytes packet = BuildFramedPacket(0x07, Bytes{0x00, 0xFF, 0x41}, 0x5A);
    // The two header bytes are XORed with the scramble byte just like the payload, and the second
    // of them is the payload count, here 3.
    EXPECT_EQ(packet, (Bytes{0x07 ^ 0x5A, 0x03 ^ 0x5A, 0x00 ^ 0x5A, 0xFF ^ 0x5A, 0x41 ^ 0x5A}));
    EXPECT_EQ(BuildLoginLine(""), (Bytes{'$', 'L', 'O', 'G', '\r', '\n'}));
    EXPECT_TRUE(StartsWithLoginRefusal(Bytes{'%', 'L', 'O', 'G', 'F', 'A', 'I', 'L', '\r', '\n'}));
    // One letter short of the full word is not yet a refusal, so a reply cut off there must not
    // match.
    EXPECT_FALSE(StartsWithLoginRefusal(Bytes{'%', 'L', 'O', 'G', 'F', 'A', 'I'}));
}

TEST(SecondGenerationFraming, FrameLengthFollowsPayloadLength) {
    const auto cipher = DefaultCipher();
    struct Case {
        std::size_t payload;
        std::size_t length;
    };
    // The two bytes of the last argument precede the payload inside the encryption, and PKCS#7
    // then adds 1 to 16 bytes. So 13 + 2 = 15 still fits one block, 14 + 2 = 16 needs a whole
    // extra block of padding, and 255 + 2 = 257 gives 272.
    for (const Case& c : {Case{0, 16}, Case{13, 16}, Case{14, 32}, Case{29, 32}, Case{30, 48}, Case{255, 272}}) {
        const auto frame = BuildCipherFrame(*cipher, 2, Bytes(c.payload, 0xAB), {1, 2});
        ASSERT_TRUE(frame);
        EXPECT_EQ(CipherLength(c.payload), c.length);
        EXPECT_EQ(frame->size(), c.length + 3) << c.payload;
        EXPECT_EQ((*frame)[0], 2);
        // The length is big-endian and leaves out the three clear header bytes: 272 is sent as 1,
        // 16.
        EXPECT_EQ(((*frame)[1] << 8) | (*frame)[2], static_cast<int>(c.length));
        const auto body = DecryptFrameBody(*cipher, std::span(*frame).subspan(3));
        EXPECT_EQ(body, Bytes(c.payload, 0xAB));
    }
    // One byte over the largest payload, 255, yields no frame at all.
    EXPECT_FALSE(BuildCipherFrame(*cipher, 2, Bytes(256), {0, 0}));
}

TEST(CipherFrameAssembler, ReassemblesAnyCutOfTheStream) {
    const auto cipher = DefaultCipher();
    const Bytes first = *BuildCipherFrame(*cipher, 2, Bytes{'o', 'n', 'e'}, {9, 9});
    const Bytes second = *BuildCipherFrame(*cipher, 2, Bytes(20, 'x'), {7, 7});
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());

    // The frames take 19 and 35 bytes, so the cuts run 1, 6, ... 51. A cut of 21 ends the first
    // piece two bytes into the second header, between the halves of its length.
    for (std::size_t cut = 1; cut <= stream.size(); cut += 5) {
        CipherFrameAssembler assembler;
        Bytes out;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            const std::size_t n = std::min(cut, stream.size() - at);
            assembler.Append(std::span(stream).subspan(at, n));
            assembler.Drain(*cipher, out);
            // A frame is handed out only once its last byte is in.
            if (at + n < first.size()) EXPECT_TRUE(out.empty());
        }
        Bytes expected{'o', 'n', 'e'};
        expected.insert(expected.end(), 20, 'x');
        EXPECT_EQ(out, expected) << "cut " << cut;
        EXPECT_EQ(assembler.Buffered(), 0u);
    }
}

TEST(CipherFrameAssembler, ConsumesMalformedFramesAndKeepsGoing) {
    const auto cipher = DefaultCipher();
    // Writes the header by hand, so that it can announce lengths that are not whole cipher blocks.
    auto frameOf = [](const Bytes& ciphertext) {
        Bytes frame{2, static_cast<std::uint8_t>(ciphertext.size() >> 8),
                    static_cast<std::uint8_t>(ciphertext.size() & 0xFF)};
        frame.insert(frame.end(), ciphertext.begin(), ciphertext.end());
        return frame;
    };
    Bytes badPadBlock(16, 0);  // decrypts to a zero pad
    const Bytes badPad = *cipher->Encrypt(kZeroIv, badPadBlock, platform::CipherPadding::kNone);
    // The padding here is valid, but one byte of plaintext cannot hold the two bytes that precede
    // every payload.
    const Bytes tooShort = *cipher->Encrypt(kZeroIv, Bytes{0x42}, platform::CipherPadding::kPkcs7);
    struct Case {
        const char* name;
        Bytes frame;
    };
    for (const Case& c : {Case{"length 0", frameOf({})}, Case{"length 5", frameOf(Bytes(5, 1))},
                          Case{"length 17", frameOf(Bytes(17, 1))}, Case{"bad padding", frameOf(badPad)},
                          Case{"one-byte plaintext", frameOf(tooShort)}}) {
        Bytes stream = c.frame;
        const Bytes good = *BuildCipherFrame(*cipher, 2, Bytes{'o', 'k'}, {0, 0});
        stream.insert(stream.end(), good.begin(), good.end());
        CipherFrameAssembler assembler;
        assembler.Append(stream);
        Bytes out;
        const auto result = assembler.Drain(*cipher, out);
        // Malformed frames count in `frames` too: one bad and one good make 2.
        EXPECT_EQ(result.frames, 2u) << c.name;
        EXPECT_EQ(result.malformed, 1u) << c.name;
        EXPECT_EQ(out, (Bytes{'o', 'k'})) << c.name;
        EXPECT_EQ(assembler.Buffered(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace corvane::transport
