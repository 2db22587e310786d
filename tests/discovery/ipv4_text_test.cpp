/*
 * Checks how InetAddr reads address texts, from a table of accepted and refused forms. The first
 * part goes in the top byte; with fewer than four parts the last one fills all the bytes left.
 * Refused text gives kInetAddrNone.
 */
#include "discovery/ipv4_text.h"

#include <gtest/gtest.h>

namespace corvane::discovery {
namespace {

TEST(InetAddr, ReadsTheClassicForms) {
    // In 10.65536 the last part covers 24 bits: 65536 is 0x010000, so the result equals 10.1.0.0.
    const struct {
        const char* text;
        std::uint32_t address;
    } cases[] = {
        {"10.0.0.5", 0x0A000005},
        {"192.168.127.254", 0xC0A87FFE},
        {"0.0.0.0", 0x00000000},
        {"255.255.255.255", 0xFFFFFFFF},
        {"10.0.0.5  ", 0x0A000005},      // trailing blanks
        {"10.1.5", 0x0A010005},          // a.b.c
        {"10.65536", 0x0A010000},        // a.b
        {"167772165", 0x0A000005},       // a
        {"0x0A.0.0.010", 0x0A000008},    // hexadecimal and octal parts
        {"", kInetAddrNone},
        {"abc", kInetAddrNone},
        {" 10.0.0.5", kInetAddrNone},
        {"10.0.0.256", kInetAddrNone},
        {"10.0.0.5.6", kInetAddrNone},
        {"10.0.0.", kInetAddrNone},
        {"10..0.5", kInetAddrNone},
        {"10.0.0.5x", kInetAddrNone},
        {"09.1.1.1", kInetAddrNone},     // 9 is no octal digit
        {"4294967296", kInetAddrNone},
        {"0x", kInetAddrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InetAddr(c.text), c.address);
    }
}

}  // namespace
}  // namespace corvane::discovery
