// The command line's address lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ops/address_list.h"

namespace corvane::ops {
namespace {

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

TEST(AddressList, AddressesRangesAndBlocksInOrderEachOnce) {
    std::string error;
    const auto list = ParseAddressList(" 10.1.2.3, 10.1.2.10-12,10.88.0.0/30 ,10.1.2.11, 10.1.2.254-10.1.3.1", error);
    ASSERT_TRUE(list) << error;
    EXPECT_THAT(*list, ::testing::ElementsAre(Ip(10, 1, 2, 3), Ip(10, 1, 2, 10), Ip(10, 1, 2, 11), Ip(10, 1, 2, 12),
                                              Ip(10, 88, 0, 1), Ip(10, 88, 0, 2), Ip(10, 1, 2, 254),
                                              Ip(10, 1, 2, 255), Ip(10, 1, 3, 0), Ip(10, 1, 3, 1)));
    // /31 and /32 keep both their addresses.
    EXPECT_EQ(ParseAddressList("10.0.0.0/31", error)->size(), 2u);
    EXPECT_EQ(ParseAddressList("10.0.0.7/32", error)->front(), Ip(10, 0, 0, 7));
    EXPECT_EQ(ParseAddressList("10.1.0.0/16", error)->size(), 65534u);
}

TEST(AddressList, MalformedItemsAreNamed) {
    for (const char* bad : {"", "10.1.2", "10.1.2.256", "10.1.2.3,", "10.1.2.3-2", "10.1.2.3-256", "10.1.2.0/33",
                            "010.1.2.3x", "10.1.2.3-10.1.2.1", "a.b.c.d", "10.1.2.3 4", "10.0.0.0/15"}) {
        std::string error;
        EXPECT_FALSE(ParseAddressList(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string error;
    ParseAddressList("10.1.2.3,10.1.2.300", error);
    EXPECT_THAT(error, ::testing::HasSubstr("10.1.2.300"));
    // A /15 holds 131072 addresses, so it is refused for its size and the message has to name
    // 65536.
    ParseAddressList("10.0.0.0/15", error);
    EXPECT_THAT(error, ::testing::HasSubstr("65536"));
}

TEST(AddressList, StrictDottedAddresses) {
    EXPECT_EQ(ParseIpv4("192.168.127.2"), Ip(192, 168, 127, 2));
    EXPECT_EQ(ParseIpv4("0.0.0.0"), 0u);
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.4 ", "+1.2.3.4", "1.2.3.0x4", "1234.1.1.1"}) {
        EXPECT_FALSE(ParseIpv4(bad)) << bad;
    }
}

}  // namespace
}  // namespace corvane::ops
