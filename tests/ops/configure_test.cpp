// What corvane-cli refuses before anything is sent: targets that are neither
// an address nor a MAC, and values that the window's validation refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lang/language.h"
#include "lang/tables/tables.h"
#include "ops/configure.h"
#include "ops/discover.h"
#include "ops/exit_codes.h"
#include "ops/passwords.h"

namespace corvane::ops {
namespace {

// Checks what is decided about a command before it is sent: which converter is meant, whether the
// requested settings are acceptable, and which password may go where. ParseTarget sorts text into
// an address or a MAC. CheckRequest returns the first failure in a fixed order, worded in the
// language passed in, or nothing when the request passes. PasswordSource keeps state between
// calls, so the order of the Get calls in the last test matters.
TEST(Targets, AddressesAndMacsInEitherSpelling) {
    EXPECT_EQ(ParseTarget("10.77.1.10")->kind, Target::Kind::kAddress);
    // The first octet is the top byte: 10, 77, 1, 10 are 0A, 4D, 01, 0A.
    EXPECT_EQ(ParseTarget("10.77.1.10")->address.Value(), 0x0A4D010Au);
    for (const char* mac : {"00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E", "00:1A-2b:3C:4d:5E"}) {
        const auto target = ParseTarget(mac);
        ASSERT_TRUE(target) << mac;
        EXPECT_EQ(target->kind, Target::Kind::kMac);
        // The MAC is brought to capitals and colons, so that one converter has one spelling for
        // comparing and looking up; text keeps what the user typed.
        EXPECT_EQ(target->mac, "00:1A:2B:3C:4D:5E");
        EXPECT_EQ(target->text, mac);
    }
    for (const char* bad : {"", "10.77.1", "00:1A:2B:3C:4D", "00:1A:2B:3C:4D:5G", "001A2B3C4D5E", "00.1A.2B.3C.4D.5E"}) {
        EXPECT_FALSE(ParseTarget(bad)) << bad;
    }
}

// The window's order and messages, in the chosen language; a setting not
// asked for never fails.
TEST(SetRequestCheck, TheWindowsValidationInItsOrder) {
    const lang::Language english(lang::ConfigWindowTexts(), lang::kEnglish);
    const lang::Language french(lang::ConfigWindowTexts(), 4);
    struct Case {
        SetRequest request;
        const char* message;  // English; empty: passes
    };
    // Starts from an empty request and lets the lambda set the fields under test; the others stay
    // unset and so cannot fail.
    auto make = [](auto&& fill) {
        SetRequest r;
        fill(r);
        return r;
    };
    const Case cases[] = {
        {make([](SetRequest& r) { r.name = ""; }), "Converter name cannot be blank"},
        {make([](SetRequest& r) {
             // Both values are wrong, but the IP address is examined before the gateway, so it
             // alone is reported.
             r.ip = "10.1.2.256";
             r.gateway = "x";
         }),
         "Wrong value: IP Address"},
        {make([](SetRequest& r) {
             // The same for the next pair: the gateway comes before the command port.
             r.gateway = "10.1.2";
             r.commandPort = "0";
         }),
         "Wrong value: Gateway"},
        {make([](SetRequest& r) { r.commandPort = "65536"; }), "Wrong value: Command Port"},
        {make([](SetRequest& r) { r.operationPort = "abc"; }), "Wrong value: Operation Port"},
        {make([](SetRequest& r) { r.filter = "10.1.2.1-10.1.2.255"; }), "Wrong value: Final IP"},
        {make([](SetRequest& r) { r.filter = "10.1.2.1"; }), "--filter takes START-END or off"},
        {make([](SetRequest& r) { r.baudRate = "4294967296"; }), "--baud takes a whole number from 0 to 4294967295"},
        {make([](SetRequest& r) { r.packetTimeout = "-1"; }), "--packet-timeout takes a whole number from 0 to 65535"},
        {make([](SetRequest& r) {
             // The command port passes despite the space and the letter around its digits, unlike
             // the baud rate, which must be a whole number; 4294967295 is the highest it takes.
             r.commandPort = " 80x";
             r.baudRate = "4294967295";
             r.filter = "off";
         }),
         ""},
        {make([](SetRequest& r) {
             r.ip = "10.1.2.3";
             r.dhcp = true;
             r.name = "Ação";
         }),
         ""},
        // What would inject a command, be cut, or lose the converter.
        {make([](SetRequest& r) { r.name = "X\r\n$SLI10.77.1.99"; }), "Wrong value: Converter Name"},
        {make([](SetRequest& r) { r.name = "tab\there"; }), "Wrong value: Converter Name"},
        {make([](SetRequest& r) { r.name = "C1 \xC2\x85 control"; }), "Wrong value: Converter Name"},
        {make([](SetRequest& r) { r.name = std::string(31, 'n'); }), "Wrong value: Converter Name"},
        {make([](SetRequest& r) { r.name = std::string(30, 'n'); }), ""},
        {make([](SetRequest& r) { r.name = "\xE5\x90\x8D"; }), "Wrong value: Converter Name"},  // no Windows-1252 form
        {make([](SetRequest& r) { r.newPassword = "nine-char"; }), "Wrong value: Access Code"},
        {make([](SetRequest& r) { r.newPassword = "pw\r\n"; }), "Wrong value: Access Code"},
        {make([](SetRequest& r) { r.newPassword = "eight-ch"; }), ""},
        {make([](SetRequest& r) { r.ip = "255.255.255.255"; }), "Wrong value: IP Address"},
        {make([](SetRequest& r) { r.ip = "0.0.0.0"; }), "Wrong value: IP Address"},
        {make([](SetRequest& r) { r.ip = "127.0.0.1"; }), "Wrong value: IP Address"},
        {make([](SetRequest& r) { r.ip = "224.0.0.1"; }), "Wrong value: IP Address"},
        {make([](SetRequest& r) {
             // With this mask the last octet is the host part, and 255 sets all its bits: the
             // subnet's broadcast address.
             r.ip = "10.79.0.255";
             r.netmask = "255.255.255.0";
         }),
         "Wrong value: IP Address"},
        {make([](SetRequest& r) {
             // Host part zero: the address of the subnet itself, which no converter can have.
             r.ip = "10.77.3.0";
             r.netmask = "255.255.255.0";
         }),
         "Wrong value: IP Address"},
        {make([](SetRequest& r) {
             r.ip = "10.77.3.1";
             r.gateway = "10.77.3.1";
         }),
         "Wrong value: IP Address"},
        {make([](SetRequest& r) { r.netmask = "255.0.255.0"; }), "Wrong value: Network Mask"},
        {make([](SetRequest& r) { r.netmask = "0.0.0.0"; }), "Wrong value: Network Mask"},
        {make([](SetRequest& r) {
             r.ip = "10.77.3.9";
             r.netmask = "255.255.255.0";
             r.gateway = "10.77.4.1";
         }),
         "Wrong value: Gateway"},
        {make([](SetRequest& r) {
             r.ip = "10.77.3.9";
             r.netmask = "255.255.255.0";
             r.gateway = "0.0.0.0";
         }),
         ""},
        {make([](SetRequest& r) {
             r.ip = "10.77.2.255";
             r.netmask = "255.255.254.0";
             r.gateway = "10.77.3.1";
         }),
         ""},
        {make([](SetRequest& r) { r.filter = "10.1.2.9-10.1.2.2"; }), "Wrong value: Initial IP or Final IP"},
        {make([](SetRequest& r) { r.filter = "10.1.2.2-10.1.2.2"; }), ""},
        // A DHCP converter's addresses are not written: not examined beyond their form.
        {make([](SetRequest& r) {
             // The same address without DHCP is refused above.
             r.dhcp = true;
             r.ip = "255.255.255.255";
         }),
         ""},
    };
    for (const Case& c : cases) {
        const auto failure = CheckRequest(c.request, english);
        if (*c.message == '\0') {
            // The message is read only if the expectation fails, which is when a failure exists to
            // read it from.
            EXPECT_FALSE(failure) << failure->message;
            continue;
        }
        // Stops the test here when nothing was refused, because the next lines read the failure.
        ASSERT_TRUE(failure) << c.message;
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(failure->exitCode, kExitUsage);
    }
    SetRequest r;
    // Four digits in the last octet make the mask malformed; what counts here is that the message
    // comes in the language passed in.
    r.netmask = "255.255.255.2555";
    EXPECT_EQ(CheckRequest(r, french)->message, "Valeur erronée :Masque de Réseau");
}

// A MAC's own password goes only to the address that MAC was first given it
// at: a device elsewhere claiming the MAC gets nothing.
TEST(Passwords, AMacsOwnLineGoesOnlyWhereThatMacWasFirstResolved) {
    PasswordFile file;
    file.byMac["00:1A:2B:02:00:11"] = "admin";
    PasswordSource source(file);
    EXPECT_EQ(source.Get("00:1A:2B:02:00:11", "10.79.0.11", "pump"), "admin");
    EXPECT_EQ(source.Get("00:1A:2B:02:00:11", "10.79.0.11", "pump"), "admin");
    EXPECT_FALSE(source.Get("00:1A:2B:02:00:11", "10.79.0.67", "forger"));
    // A MAC without a line gets nothing, even at an address where another MAC's password was
    // given.
    EXPECT_FALSE(source.Get("00:1A:2B:02:00:99", "10.79.0.11", "not in the file"));
    // One password for every converter is the user's to give anywhere.
    PasswordSource all(PasswordFile{"secret", {}});
    EXPECT_EQ(all.Get("00:1A:2B:02:00:11", "10.79.0.11", "one"), "secret");
    EXPECT_EQ(all.Get("00:1A:2B:02:00:11", "10.79.0.67", "other"), "secret");
}

}  // namespace
}  // namespace corvane::ops
