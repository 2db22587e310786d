// Wire layouts, settings, socket error texts and host-text rules, without sockets.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <netdb.h>
#endif

#include <cerrno>
#include <set>

#include "platform/socket_errors.h"
#include "transport/ethernet_client_thread.h"
#include "transport/framing.h"
#include "transport/settings.h"

namespace corvane::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<platform::Aes128Cbc> DefaultCipher() {
    return platform::CreateAes128Cbc(*ParseCipherKey(DefaultCipherKeyText()));
}

TEST(Settings, ParsesScrambleByteTexts) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> value;
    };
    for (const Case& c : {Case{"0xA5", 0xA5}, Case{"0X3c", 0x3C}, Case{"165", 165}, Case{"0", 0}, Case{"255", 255},
                          Case{"256", std::nullopt}, Case{"0x100", std::nullopt}, Case{"", std::nullopt},
                          Case{"0x", std::nullopt}, Case{"12a", std::nullopt}, Case{"-1", std::nullopt}}) {
        EXPECT_EQ(ParseScrambleByte(c.text), c.value) << c.text;
    }
}

TEST(Settings, ParsesCipherKeyOfExactly32HexDigits) {
    const auto key = ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E08");
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x9C);
    EXPECT_EQ((*key)[15], 0x08);
    EXPECT_EQ(ParseCipherKey("9c27b5e0d18a46f3b02e7c95a1d46e08"), key);
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E0"));    // 31 digits
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E080"));  // 33 digits
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46EG8"));
    EXPECT_EQ(DefaultCipherKeyText(), "9C27B5E0D18A46F3B02E7C95A1D46E08");
}

TEST(FirstGenerationFraming, PacketIsHeaderAndPayloadAllScrambled) {
    const Bytes packet = BuildFramedPacket(0x07, Bytes{0x00, 0xFF, 0x41}, 0x5A);
    EXPECT_EQ(packet, (Bytes{0x07 ^ 0x5A, 0x03 ^ 0x5A, 0x00 ^ 0x5A, 0xFF ^ 0x5A, 0x41 ^ 0x5A}));
    EXPECT_EQ(BuildLoginLine(""), (Bytes{'$', 'L', 'O', 'G', '\r', '\n'}));
    EXPECT_TRUE(StartsWithLoginRefusal(Bytes{'%', 'L', 'O', 'G', 'F', 'A', 'I', 'L', '\r', '\n'}));
    EXPECT_FALSE(StartsWithLoginRefusal(Bytes{'%', 'L', 'O', 'G', 'F', 'A', 'I'}));
}

TEST(SecondGenerationFraming, FrameLengthFollowsPayloadLength) {
    const auto cipher = DefaultCipher();
    struct Case {
        std::size_t payload;
        std::size_t length;
    };
    for (const Case& c : {Case{0, 16}, Case{13, 16}, Case{14, 32}, Case{29, 32}, Case{30, 48}, Case{255, 272}}) {
        const auto frame = BuildCipherFrame(*cipher, 2, Bytes(c.payload, 0xAB), {1, 2});
        ASSERT_TRUE(frame);
        EXPECT_EQ(CipherLength(c.payload), c.length);
        EXPECT_EQ(frame->size(), c.length + 3) << c.payload;
        EXPECT_EQ((*frame)[0], 2);
        EXPECT_EQ(((*frame)[1] << 8) | (*frame)[2], static_cast<int>(c.length));
        const auto body = DecryptFrameBody(*cipher, std::span(*frame).subspan(3));
        EXPECT_EQ(body, Bytes(c.payload, 0xAB));
    }
    EXPECT_FALSE(BuildCipherFrame(*cipher, 2, Bytes(256), {0, 0}));
}

TEST(SecondGenerationFraming, LoginPayloadCutsAndPadsThePassword) {
    EXPECT_EQ(BuildLoginPayload("abc"), (std::array<std::uint8_t, 11>{1, 0, 8, 'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuildLoginPayload("123456789012"),
              (std::array<std::uint8_t, 11>{1, 0, 8, '1', '2', '3', '4', '5', '6', '7', '8'}));
    EXPECT_TRUE(IsLoginAccepted(Bytes{129, 0, 1, 1}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{129, 0, 1, 0}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{128, 0, 1, 1}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{129, 0, 1}));
}

TEST(CipherFrameAssembler, ReassemblesAnyCutOfTheStream) {
    const auto cipher = DefaultCipher();
    const Bytes first = *BuildCipherFrame(*cipher, 2, Bytes{'o', 'n', 'e'}, {9, 9});
    const Bytes second = *BuildCipherFrame(*cipher, 2, Bytes(20, 'x'), {7, 7});
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());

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
    auto frameOf = [](const Bytes& ciphertext) {
        Bytes frame{2, static_cast<std::uint8_t>(ciphertext.size() >> 8),
                    static_cast<std::uint8_t>(ciphertext.size() & 0xFF)};
        frame.insert(frame.end(), ciphertext.begin(), ciphertext.end());
        return frame;
    };
    Bytes badPadBlock(16, 0);  // decrypts to a zero pad
    const Bytes badPad = *cipher->Encrypt(kZeroIv, badPadBlock, platform::CipherPadding::kNone);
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
        EXPECT_EQ(result.frames, 2u) << c.name;
        EXPECT_EQ(result.malformed, 1u) << c.name;
        EXPECT_EQ(out, (Bytes{'o', 'k'})) << c.name;
        EXPECT_EQ(assembler.Buffered(), 0u) << c.name;
    }
}

TEST(SocketErrors, MessagesCarryTheWindowsTitle) {
    EXPECT_EQ(platform::WinsockErrorMessage(10061), "WinSock error 10061: Connection refused.");
    EXPECT_EQ(platform::WinsockErrorMessage(10060), "WinSock error 10060: Connection timed out.");
    EXPECT_EQ(platform::WinsockErrorMessage(10065), "WinSock error 10065: No route to host.");
    EXPECT_EQ(platform::WinsockErrorMessage(11001), "WinSock error 11001: Host not found.");
    EXPECT_EQ(platform::WinsockErrorMessage(10038), "WinSock error 10038: Socket operation on nonsocket.");
    EXPECT_EQ(platform::WinsockErrorMessage(6), "WinSock error 6: Specified event object handle is invalid.");
    EXPECT_EQ(platform::WinsockErrorMessage(12345), "WinSock error 12345: ");
    EXPECT_EQ(platform::WinsockErrorMessage(0), "WinSock error 0: ");
}

TEST(SocketErrors, ExactlyTheListedCodesHaveTitles) {
    std::set<int> listed{6, 8, 87, 995, 996, 997, 10004, 10009, 10013, 10014, 10022, 10024, 10091, 10092, 11001};
    for (int code = 10035; code <= 10071; ++code) listed.insert(code);
    for (int code = 0; code <= 12000; ++code) {
        EXPECT_EQ(!platform::WinsockErrorTitle(code).empty(), listed.count(code) == 1) << code;
    }
}

#ifndef _WIN32
TEST(SocketErrors, PosixErrorsMapToWindowsCodes) {
    struct Case {
        int native;
        int windows;
    };
    for (const Case& c : {Case{ECONNREFUSED, 10061}, Case{ETIMEDOUT, 10060}, Case{EHOSTUNREACH, 10065},
                          Case{ENETUNREACH, 10051}, Case{ECONNRESET, 10054}, Case{EPIPE, 10054},
                          Case{ENOTSOCK, 10038}, Case{EWOULDBLOCK, 10035}, Case{EINPROGRESS, 10036},
                          Case{ENOTCONN, 10057}, Case{EADDRINUSE, 10048}}) {
        EXPECT_EQ(platform::ToWindowsSocketError(c.native), c.windows) << c.native;
    }
    EXPECT_EQ(platform::ToWindowsLookupError(EAI_NONAME), 11001);
    EXPECT_EQ(platform::ToWindowsLookupError(EAI_AGAIN), 11002);
}
#endif

TEST(HostText, LettersBetweenAAndZMakeAHostName) {
    struct Case {
        const char* text;
        bool name;
    };
    for (const Case& c : {Case{"192.168.0.10", false}, Case{"127.0.0.1", false}, Case{"localhost", true},
                          Case{"B", true}, Case{"y", true}, Case{"A.z", false}, Case{"zAz", false},
                          Case{"Az1.2", false}, Case{"", false}, Case{"[", true}, Case{"\xE9", false}}) {
        EXPECT_EQ(IsHostName(c.text), c.name) << c.text;
    }
}

}  // namespace
}  // namespace corvane::transport
