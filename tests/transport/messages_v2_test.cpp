// The second generation's login message and acknowledgements.
#include <gtest/gtest.h>

#include <vector>

#include "transport/messages_v2.h"

namespace corvane::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The reply to both passwords is eleven bytes: 1, 0, 8, then an eight-byte field. "abc" is filled
// up with five zeros, and "123456789012" is cut after '8', so the third byte stays 8 whatever was
// typed.
TEST(SecondGenerationFraming, LoginPayloadCutsAndPadsThePassword) {
    EXPECT_EQ(BuildLoginPayload("abc"), (std::array<std::uint8_t, 11>{1, 0, 8, 'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuildLoginPayload("123456789012"),
              (std::array<std::uint8_t, 11>{1, 0, 8, '1', '2', '3', '4', '5', '6', '7', '8'}));
    EXPECT_TRUE(IsLoginAccepted(Bytes{129, 0, 1, 1}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{129, 0, 1, 0}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{128, 0, 1, 1}));
    EXPECT_FALSE(IsLoginAccepted(Bytes{129, 0, 1}));
}

// The last byte has opposite senses: after 0x81 a 0 means refused, after 0x84 a 1 does. Swapping
// the two checks would fail here.
TEST(SecondGenerationMessages, AcknowledgementsOfLoginAndWrite) {
    EXPECT_TRUE(IsLoginRefused(Bytes{0x81, 0, 1, 0}));
    EXPECT_FALSE(IsLoginRefused(Bytes{0x81, 0, 1, 1}));
    EXPECT_FALSE(IsLoginRefused(Bytes{0x84, 0, 1, 0}));
    EXPECT_TRUE(IsWriteRefused(Bytes{0x84, 0, 1, 1}));
    EXPECT_FALSE(IsWriteRefused(Bytes{0x84, 0, 1, 0}));
    EXPECT_FALSE(IsWriteRefused(Bytes{0x81, 0, 1, 1}));
    EXPECT_FALSE(IsWriteRefused(Bytes{0x84, 0, 1}));
}

}  // namespace
}  // namespace corvane::transport
