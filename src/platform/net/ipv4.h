// IPv4 addresses as values: the program's readings of dotted texts (each rule
// named for where it applies), lists of addresses, networks, and the classes
// of addresses that no converter may hold. Every layer parses and classifies
// addresses here and nowhere else.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

class Ipv4 {
public:
    constexpr Ipv4() = default;
    // `hostOrder`: 10.77.0.1 is 0x0A4D0001.
    constexpr explicit Ipv4(std::uint32_t hostOrder) : value_(hostOrder) {}
    static constexpr Ipv4 FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return Ipv4(std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d);
    }

    constexpr std::uint32_t Value() const { return value_; }
    std::array<std::uint8_t, 4> Octets() const;
    // "10.77.0.1".
    std::string Text() const;

    // The strict rule, for what the command line, files and programs give:
    // four decimal numbers of one to three digits, 0 to 255, joined by dots,
    // nothing before, between or after them.
    static std::optional<Ipv4> Parse(std::string_view text);
    // The configuration window's rule for its address fields: four decimal
    // numbers joined by dots, each at most `maxOctet`, with any number of
    // leading zeros ("010" is 10); no blank or other character anywhere.
    static std::optional<Ipv4> ParseField(std::string_view text, int maxOctet = 255);
    // The sockets interface's inet_addr rule, which the search by IP keeps:
    // the classic forms a.b.c.d, a.b.c (c is 16 bits), a.b (b is 24 bits)
    // and a (32 bits), each part decimal, octal (leading 0) or hexadecimal
    // (leading 0x); trailing blanks allowed. Any other text gives
    // kInetAddrNone, which is also 255.255.255.255.
    static std::uint32_t InetAddr(std::string_view text);
    static constexpr std::uint32_t kInetAddrNone = 0xFFFFFFFFu;

    // 0.0.0.0.
    constexpr bool IsUnspecified() const { return value_ == 0; }
    // 0.0.0.0/8: "this network", never a host's own address.
    constexpr bool IsThisNetwork() const { return (value_ >> 24) == 0; }
    // 127.0.0.0/8.
    constexpr bool IsLoopback() const { return (value_ >> 24) == 127; }
    // 224.0.0.0/4.
    constexpr bool IsMulticast() const { return (value_ >> 28) == 0xE; }
    // 255.255.255.255.
    constexpr bool IsLimitedBroadcast() const { return value_ == 0xFFFFFFFFu; }
    // 240.0.0.0/4, the limited broadcast included.
    constexpr bool IsReserved() const { return (value_ >> 28) == 0xF; }
    // An address that a host may hold on some network: none of the above.
    constexpr bool IsUnicastHost() const {
        return !IsThisNetwork() && !IsLoopback() && !IsMulticast() && !IsReserved();
    }

    friend constexpr auto operator<=>(const Ipv4&, const Ipv4&) = default;

private:
    std::uint32_t value_ = 0;
};

// The mask of a prefix length (24: 255.255.255.0); 0 to 32.
constexpr Ipv4 PrefixMask(int prefix) {
    return Ipv4(prefix <= 0 ? 0u : prefix >= 32 ? 0xFFFFFFFFu : ~std::uint32_t{0} << (32 - prefix));
}
// The prefix length of a mask whose ones are contiguous from the top;
// nothing for any other mask (255.0.255.0).
std::optional<int> MaskPrefix(Ipv4 mask);

// A network: any address of it and its mask (contiguous).
struct Ipv4Network {
    Ipv4 address;
    Ipv4 mask;

    int Prefix() const { return MaskPrefix(mask).value_or(32); }
    Ipv4 NetworkAddress() const { return Ipv4(address.Value() & mask.Value()); }
    Ipv4 BroadcastAddress() const { return Ipv4(address.Value() | ~mask.Value()); }
    bool Contains(Ipv4 other) const { return ((other.Value() ^ address.Value()) & mask.Value()) == 0; }
    // The network's own or its broadcast address, which no host may hold
    // (a /31 or /32 has neither: every address of it is a host's).
    bool IsNetworkOrBroadcast(Ipv4 other) const;
    // An address a host of this network may hold: inside it, a unicast
    // host address, and neither its network's own nor its broadcast address.
    bool IsHost(Ipv4 other) const { return Contains(other) && other.IsUnicastHost() && !IsNetworkOrBroadcast(other); }
};

// Most addresses one list may name: a /16 network.
inline constexpr std::size_t kMaxListAddresses = 65536;

// The addresses of a list such as "10.1.2.3, 10.1.2.10-90,
// 10.1.2.10-10.1.3.20, 10.88.0.0/24" in the order written, each once; the
// parts are strict addresses (Ipv4::Parse). A CIDR block names its hosts
// (without its network and broadcast addresses, below /31). On a malformed
// item, or a list of more than kMaxListAddresses, nothing, with `error`
// saying which item and why.
std::optional<std::vector<Ipv4>> ParseAddressList(std::string_view list, std::string& error);

// Bytes as decimal numbers joined by dots ("255.255.255.0"), however many
// there are: the converters' address elements and settings.
std::string DottedDecimal(std::span<const std::uint8_t> bytes);

}  // namespace corvane::platform
