// IPv4 addresses: each reading rule, lists, networks and the classes of
// addresses no converter may hold.
#include "platform/net/ipv4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

// Checks how IPv4 text is read under three rules of differing strictness, then the arithmetic of
// masks, networks and address lists. Ip packs four numbers with the first in the top byte, so
// expected addresses are plain 32-bit numbers. The optional readers show a refusal as an empty
// result, while the inet_addr rule has a marker value for it. The later tests build on the same
// numbers: a mask gives a prefix, address and mask make a network, and a list expands to its
// addresses.
constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

// Unwraps the address but keeps a refusal as an empty optional, so one comparison covers both
// kinds of table row.
std::optional<std::uint32_t> Value(std::optional<Ipv4> address) {
    return address ? std::optional<std::uint32_t>(address->Value()) : std::nullopt;
}

TEST(Ipv4, EachRuleReadsWhatItShouldAndNothingElse) {
    const std::optional<std::uint32_t> none;
    const struct {
        const char* text;
        // Needs four decimal parts with nothing around them. A leading zero does not mean octal:
        // "010" is ten.
        std::optional<std::uint32_t> strict;  // Parse
        // Differs from Parse in this table only in taking a long run of zeros, "0000000000", as
        // one part.
        std::optional<std::uint32_t> field;   // ParseField, numbers up to 255
        // Short forms spread the last number over the bytes that remain: in "10.65536" it is
        // 0x010000 over three bytes, which gives 10.1.0.0. A lone 167772165 is 0x0A000005, so
        // 10.0.0.5.
        std::uint32_t inetAddr;               // InetAddr
    } cases[] = {
        {"192.168.127.2", Ip(192, 168, 127, 2), Ip(192, 168, 127, 2), Ip(192, 168, 127, 2)},
        {"0.0.0.0", 0u, 0u, 0u},
        {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"010.0.0.1", Ip(10, 0, 0, 1), Ip(10, 0, 0, 1), Ip(8, 0, 0, 1)},  // inet_addr reads octal
        {"0000000000.0.0.1", none, Ip(0, 0, 0, 1), Ip(0, 0, 0, 1)},
        {"10.0.0.5  ", none, none, Ip(10, 0, 0, 5)},  // trailing blanks
        {"10.1.5", none, none, Ip(10, 1, 0, 5)},      // a.b.c
        {"10.65536", none, none, Ip(10, 1, 0, 0)},    // a.b
        {"167772165", none, none, Ip(10, 0, 0, 5)},   // a
        {"0x0A.0.0.010", none, none, Ip(10, 0, 0, 8)},
        {"256.1.1.1", none, none, Ipv4::kInetAddrNone},
        {"1.2.3", none, none, Ip(1, 2, 0, 3)},
        {"1.2.3.4.5", none, none, Ipv4::kInetAddrNone},
        {"1..2.3", none, none, Ipv4::kInetAddrNone},
        {".1.2.3.4", none, none, Ipv4::kInetAddrNone},
        {"1.2.3.4.", none, none, Ipv4::kInetAddrNone},
        {" 1.2.3.4", none, none, Ipv4::kInetAddrNone},
        {"", none, none, Ipv4::kInetAddrNone},
        {"1.2.3.a", none, none, Ipv4::kInetAddrNone},
        {"+1.2.3.4", none, none, Ipv4::kInetAddrNone},
        {"1.2.3.0x4", none, none, Ip(1, 2, 3, 4)},
        {"09.1.1.1", Ip(9, 1, 1, 1), Ip(9, 1, 1, 1), Ipv4::kInetAddrNone},  // 9 is no octal digit
        {"4294967296", none, none, Ipv4::kInetAddrNone},
        {"0x", none, none, Ipv4::kInetAddrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(Ipv4::Parse(c.text)), c.strict);
        EXPECT_EQ(Value(Ipv4::ParseField(c.text)), c.field);
        EXPECT_EQ(Ipv4::InetAddr(c.text), c.inetAddr);
    }
    // The field rule's own limit (the filter range's ends take at most 254).
    EXPECT_FALSE(Ipv4::ParseField("10.0.0.255", 254));
    // The limit is inclusive: 254 passes where 255 was refused.
    EXPECT_EQ(Value(Ipv4::ParseField("10.0.0.254", 254)), Ip(10, 0, 0, 254));
    EXPECT_EQ(Ipv4(Ip(10, 77, 1, 200)).Text(), "10.77.1.200");
}

TEST(Ipv4, AddressesNoConverterMayHold) {
    const struct {
        std::uint32_t address;
        bool unicastHost;
    } cases[] = {
        {Ip(10, 77, 1, 10), true},   {Ip(169, 254, 0, 1), true},      {Ip(223, 255, 255, 254), true},
        {Ip(0, 0, 0, 0), false},     {Ip(0, 1, 2, 3), false},         {Ip(127, 0, 0, 1), false},
        {Ip(127, 255, 0, 9), false}, {Ip(224, 0, 0, 1), false},       {Ip(239, 255, 255, 250), false},
        {Ip(240, 0, 0, 1), false},   {Ip(255, 255, 255, 255), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Ipv4(c.address).IsUnicastHost(), c.unicastHost) << Ipv4(c.address).Text();

    // Masks: only contiguous ones have a prefix.
    EXPECT_EQ(MaskPrefix(Ipv4(Ip(255, 255, 255, 0))), 24);
    EXPECT_EQ(MaskPrefix(Ipv4(0xFFFFFFFFu)), 32);
    // Prefix 0 is a real answer, distinct from the empty result that a mask with gaps gives.
    EXPECT_EQ(MaskPrefix(Ipv4(0)), 0);
    // 254 is 11111110 in binary, so the prefix is 16 + 7 = 23.
    EXPECT_EQ(MaskPrefix(Ipv4(Ip(255, 255, 254, 0))), 23);
    EXPECT_FALSE(MaskPrefix(Ipv4(Ip(255, 0, 255, 0))));
    EXPECT_FALSE(MaskPrefix(Ipv4(Ip(0, 255, 255, 255))));
    EXPECT_EQ(PrefixMask(24), Ipv4(Ip(255, 255, 255, 0)));

    // A network's own and broadcast addresses are no host's; /31 and /32 have neither.
    const Ipv4Network net{Ipv4(Ip(10, 77, 3, 9)), PrefixMask(24)};
    EXPECT_EQ(net.NetworkAddress(), Ipv4(Ip(10, 77, 3, 0)));
    EXPECT_EQ(net.BroadcastAddress(), Ipv4(Ip(10, 77, 3, 255)));
    EXPECT_TRUE(net.IsHost(Ipv4(Ip(10, 77, 3, 1))));
    EXPECT_TRUE(net.IsHost(Ipv4(Ip(10, 77, 3, 254))));
    EXPECT_FALSE(net.IsHost(Ipv4(Ip(10, 77, 3, 0))));
    EXPECT_FALSE(net.IsHost(Ipv4(Ip(10, 77, 3, 255))));
    EXPECT_FALSE(net.IsHost(Ipv4(Ip(10, 77, 4, 1))));
    const Ipv4Network pair{Ipv4(Ip(10, 0, 0, 0)), PrefixMask(31)};
    // With a single host bit, the two addresses are both usable, although by the usual arithmetic
    // they would be the network's own and the broadcast address.
    EXPECT_TRUE(pair.IsHost(Ipv4(Ip(10, 0, 0, 0))) && pair.IsHost(Ipv4(Ip(10, 0, 0, 1))));
    const Ipv4Network loop{Ipv4(Ip(127, 0, 0, 1)), PrefixMask(8)};
    // Lying inside the network is not enough: a loopback address is no host even in its own /8.
    EXPECT_FALSE(loop.IsHost(Ipv4(Ip(127, 0, 0, 1))));
}

TEST(Ipv4, ListsOfAddressesRangesAndBlocksInOrderEachOnce) {
    std::string error;
    const auto list = ParseAddressList(" 10.1.2.3, 10.1.2.10-12,10.88.0.0/30 ,10.1.2.11, 10.1.2.254-10.1.3.1", error);
    ASSERT_TRUE(list) << error;
    std::vector<std::uint32_t> values;
    for (const Ipv4 a : *list) values.push_back(a.Value());
    EXPECT_THAT(values, ::testing::ElementsAre(Ip(10, 1, 2, 3), Ip(10, 1, 2, 10), Ip(10, 1, 2, 11), Ip(10, 1, 2, 12),
                                               Ip(10, 88, 0, 1), Ip(10, 88, 0, 2), Ip(10, 1, 2, 254), Ip(10, 1, 2, 255),
                                               Ip(10, 1, 3, 0), Ip(10, 1, 3, 1)));
    // /31 and /32 keep both their addresses.
    EXPECT_EQ(ParseAddressList("10.0.0.0/31", error)->size(), 2u);
    EXPECT_EQ(ParseAddressList("10.0.0.7/32", error)->front(), Ipv4(Ip(10, 0, 0, 7)));
    // A /16 spans 65536 addresses, less the network's own and the broadcast address.
    EXPECT_EQ(ParseAddressList("10.1.0.0/16", error)->size(), 65534u);

    // Among these are an empty list, a trailing comma, ranges that run backwards, a prefix above
    // 32 and a block that is too large.
    for (const char* bad : {"", "10.1.2", "10.1.2.256", "10.1.2.3,", "10.1.2.3-2", "10.1.2.3-256", "10.1.2.0/33",
                            "010.1.2.3x", "10.1.2.3-10.1.2.1", "a.b.c.d", "10.1.2.3 4", "10.0.0.0/15"}) {
        // Cleared each time, so that a text left by the entry before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(ParseAddressList(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    ParseAddressList("10.1.2.3,10.1.2.300", error);
    // The message names the entry at fault, not the whole list.
    EXPECT_THAT(error, ::testing::HasSubstr("10.1.2.300"));
    ParseAddressList("10.0.0.0/15", error);
    EXPECT_THAT(error, ::testing::HasSubstr("65536"));
}

}  // namespace
}  // namespace corvane::platform
