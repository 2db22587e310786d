/*
 * Turns dotted texts into 32-bit host-order addresses and back, and expands address lists into
 * single addresses. Three readers differ in strictness: Parse() splits at the dots and leaves each
 * part to Number(), while ParseField() and InetAddr() scan character by character with rules of
 * their own. ParseAddressList() builds on Parse(), on Number() for prefixes and short range ends,
 * and on the network arithmetic of Ipv4Network, which in turn relies on MaskPrefix(). The
 * functions keep no state between calls.
 */
#include "platform/net/ipv4.h"

#include <unordered_set>

namespace corvane::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Strips spaces and tabs alone, a smaller set than IsBlank() accepts: a line break in an address
// list stays in its item and makes it malformed.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// One to three decimal digits, at most `max`.
std::optional<unsigned> Number(std::string_view text, unsigned max) {
    // Three digits give at most 999, so the sum below cannot overflow; "0010" is refused for its
    // length although its value is small.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

}  // namespace

std::array<std::uint8_t, 4> Ipv4::Octets() const {
    return {static_cast<std::uint8_t>(value_ >> 24), static_cast<std::uint8_t>(value_ >> 16),
            static_cast<std::uint8_t>(value_ >> 8), static_cast<std::uint8_t>(value_)};
}

std::string Ipv4::Text() const {
    const auto octets = Octets();
    return DottedDecimal(octets);
}

std::optional<Ipv4> Ipv4::Parse(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const bool last = part == 3;
        // A dot must follow each of the first three parts and none may follow the fourth: "10.1.2"
        // fails at its third part, "10.1.2.3.4" at its fourth. On the last part `dot` is npos, so
        // the substr() below takes all that is left.
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        const auto value = Number(text.substr(0, dot), 255);
        if (!value) return std::nullopt;
        address = (address << 8) | *value;
        if (!last) text.remove_prefix(dot + 1);
    }
    return Ipv4(address);
}

// Reads in one pass: `numbers` counts the numbers begun, and `open` tells whether the current one
// has a digit yet. That is how "10..1.2" and a leading dot are refused.
std::optional<Ipv4> Ipv4::ParseField(std::string_view text, int maxOctet) {
    int numbers = 0;
    bool open = false;
    long value = 0;
    std::uint32_t address = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Checked at each digit, so `value` stays small however long the text is, and leading
            // zeros cost nothing.
            if (value > maxOctet) return std::nullopt;
            if (!open) {
                if (++numbers > 4) return std::nullopt;
                open = true;
            }
        } else if (c == '.') {
            if (!open || numbers >= 4) return std::nullopt;
            address = address << 8 | static_cast<std::uint32_t>(value);
            open = false;
            value = 0;
        } else {
            return std::nullopt;
        }
    }
    // The fourth number has no dot after it to shift it in, so it is added here; `open` makes sure
    // that it has a digit.
    if (numbers != 4 || !open) return std::nullopt;
    return Ipv4(address << 8 | static_cast<std::uint32_t>(value));
}

// Collects one to four parts in 64 bits first and places them afterwards, because the width
// allowed for a part depends on how many there are.
std::uint32_t Ipv4::InetAddr(std::string_view text) {
    std::uint64_t parts[4] = {};
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        if (pos >= text.size() || !(text[pos] >= '0' && text[pos] <= '9')) return kInetAddrNone;
        unsigned base = 10;
        if (text[pos] == '0') {
            base = 8;
            ++pos;
            if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
                base = 16;
                ++pos;
            }
        }
        std::uint64_t value = 0;
        // The leading 0 has been consumed by now and counts as a digit in base 8; "0x" with
        // nothing after it is still no number.
        bool anyDigit = base == 8;  // a lone "0" is a number
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            // Refuses an 8 or 9 in an octal part, so "08" fails while "010" gives 8.
            if (digit >= base) return kInetAddrNone;
            value = value * base + digit;
            // Tested at each digit: a value within 32 bits times 16 plus a digit still fits 64
            // bits, so the product cannot wrap before this test.
            if (value > 0xFFFFFFFFull) return kInetAddrNone;
            anyDigit = true;
        }
        if (!anyDigit) return kInetAddrNone;
        parts[count++] = value;
        if (pos < text.size() && text[pos] == '.') {
            if (count == 4) return kInetAddrNone;
            ++pos;
            continue;
        }
        break;
    }
    for (; pos < text.size(); ++pos) {
        if (!IsBlank(text[pos])) return kInetAddrNone;
    }

    // Indexed by the number of parts less one: the last part fills the bytes that the others
    // leave. "10.1.2" puts 10 and 1 in the top two bytes and 2 in the low 16 bits, giving
    // 10.1.0.2.
    static constexpr std::uint64_t kLastPartMax[4] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF) return kInetAddrNone;
    }
    if (parts[count - 1] > kLastPartMax[count - 1]) return kInetAddrNone;
    std::uint64_t address = parts[count - 1];
    for (int i = 0; i < count - 1; ++i) address |= parts[i] << (24 - 8 * i);
    return static_cast<std::uint32_t>(address);
}

std::optional<int> MaskPrefix(Ipv4 mask) {
    const std::uint32_t m = mask.Value();
    const std::uint32_t hosts = ~m;
    // The host part is a run of ones from the bottom: adding one carries
    // through all of it and leaves no bit in common.
    if ((hosts & (hosts + 1)) != 0) return std::nullopt;
    int prefix = 0;
    // The test for bit 0 ends the loop on a mask of all ones, after 32 steps.
    for (std::uint32_t bit = 0x80000000u; bit != 0 && (m & bit) != 0; bit >>= 1) ++prefix;
    return prefix;
}

bool Ipv4Network::IsNetworkOrBroadcast(Ipv4 other) const {
    // Prefix() gives 32 for a mask that is not contiguous, so such a network also answers false
    // here.
    if (Prefix() >= 31) return false;
    return other == NetworkAddress() || other == BroadcastAddress();
}

std::optional<std::vector<Ipv4>> ParseAddressList(std::string_view list, std::string& error) {
    std::vector<Ipv4> addresses;
    std::unordered_set<std::uint32_t> seen;
    auto add = [&](std::uint64_t first, std::uint64_t last, std::string_view item) {
        if (last < first) {
            error = "\"" + std::string(item) + "\": the range ends before it starts";
            return false;
        }
        if (last - first + 1 > kMaxListAddresses - addresses.size()) {
            error = "the list names more than " + std::to_string(kMaxListAddresses) + " addresses";
            return false;
        }
        for (std::uint64_t a = first; a <= last; ++a) {
            if (seen.insert(static_cast<std::uint32_t>(a)).second)
                addresses.emplace_back(static_cast<std::uint32_t>(a));
        }
        return true;
    };
    std::size_t start = 0;
    // With `<=`, an empty list or a comma at the end still yields one empty item, which is an
    // error; after the last item `start` is set past size() to end the loop.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = Trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        if (item.empty()) {
            error = "an empty item in the address list";
            return std::nullopt;
        }
        auto bad = [&](const char* why) {
            error = "\"" + std::string(item) + "\": " + why;
            return std::nullopt;
        };
        if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
            const auto base = Ipv4::Parse(item.substr(0, slash));
            const auto prefix = Number(item.substr(slash + 1), 32);
            if (!base || !prefix) return bad("not an address/prefix such as 10.88.0.0/24");
            const Ipv4Network network{*base, PrefixMask(static_cast<int>(*prefix))};
            std::uint64_t first = network.NetworkAddress().Value();
            std::uint64_t last = network.BroadcastAddress().Value();
            if (*prefix < 31) {  // hosts only
                ++first;
                --last;
            }
            if (!add(first, last, item)) return std::nullopt;
        } else if (const std::size_t dash = item.find('-'); dash != std::string_view::npos) {
            const auto from = Ipv4::Parse(Trim(item.substr(0, dash)));
            const std::string_view tail = Trim(item.substr(dash + 1));
            if (!from) return bad("not a range such as 10.1.2.10-90");
            std::optional<Ipv4> to = Ipv4::Parse(tail);
            if (!to) {
                const auto lastByte = Number(tail, 255);
                if (!lastByte) return bad("not a range such as 10.1.2.10-90");
                to = Ipv4((from->Value() & 0xFFFFFF00u) | *lastByte);
            }
            if (!add(from->Value(), to->Value(), item)) return std::nullopt;
        } else {
            const auto address = Ipv4::Parse(item);
            if (!address) return bad("not an IPv4 address, range or block");
            if (!add(address->Value(), address->Value(), item)) return std::nullopt;
        }
    }
    return addresses;
}

std::string DottedDecimal(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        // to_string() never gives an empty text, so an empty `text` means the first byte; no bytes
        // at all give "".
        if (!text.empty()) text.push_back('.');
        text += std::to_string(b);
    }
    return text;
}

}  // namespace corvane::platform
