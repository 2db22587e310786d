// The settings shared with the converters: scrambling byte and cipher key
// texts.
#include <gtest/gtest.h>

#include "transport/settings.h"

namespace corvane::transport {
namespace {

// A refused text gives nullopt, which differs from the valid value 0. 255 is the last that fits;
// 256 and 0x100 are one past it, in decimal and in hex.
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

// Two digits make one byte in reading order: "9C" becomes byte 0 and "08" byte 15. Case makes no
// difference, and a length off by one or a 'G' is refused.
TEST(Settings, ParsesCipherKeyOfExactly32HexDigits) {
    const auto key = ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E08");
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x9C);
    EXPECT_EQ((*key)[15], 0x08);
    EXPECT_EQ(ParseCipherKey("9c27b5e0d18a46f3b02e7c95a1d46e08"), key);
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E0"));    // 31 digits
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46E080"));  // 33 digits
    EXPECT_FALSE(ParseCipherKey("9C27B5E0D18A46F3B02E7C95A1D46EG8"));
    // The default text is the one parsed above, so changing the default means changing this test
    // too.
    EXPECT_EQ(DefaultCipherKeyText(), "9C27B5E0D18A46F3B02E7C95A1D46E08");
}

}  // namespace
}  // namespace corvane::transport
