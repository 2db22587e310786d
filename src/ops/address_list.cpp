/*
 * Turns a comma-separated list into host-order IPv4 numbers. ParseAddressList cuts out one item at
 * a time, reads it as a block, a range or a single address, and reduces each form to a first and a
 * last address. One local function, add, then checks the order and the limit and drops repeats.
 * The first bad item ends the parse and the addresses gathered so far are discarded.
 */
#include "ops/address_list.h"

#include <unordered_set>

namespace corvane::ops {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<unsigned> Number(std::string_view text, unsigned max) {
    // At most three digits keep the value at 999 or less, so it cannot overflow. Leading zeros
    // pass and stay decimal: "010" is 10.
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

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const bool last = part == 3;
        // The first three parts need a dot after them and the fourth must have none, which refuses
        // both "1.2.3" and "1.2.3.4.5".
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        const auto value = Number(text.substr(0, dot), 255);
        if (!value) return std::nullopt;
        address = (address << 8) | *value;
        if (!last) text.remove_prefix(dot + 1);
    }
    return address;
}

std::optional<std::vector<std::uint32_t>> ParseAddressList(std::string_view list, std::string& error) {
    std::vector<std::uint32_t> addresses;
    std::unordered_set<std::uint32_t> seen;
    auto add = [&](std::uint64_t first, std::uint64_t last, std::string_view item) {
        if (last < first) {
            error = "\"" + std::string(item) + "\": the range ends before it starts";
            return false;
        }
        // Checked before the loop, so a huge range costs nothing. The list never grows past the
        // limit, so the subtraction cannot wrap.
        if (last - first + 1 > kMaxListAddresses - addresses.size()) {
            error = "the list names more than " + std::to_string(kMaxListAddresses) + " addresses";
            return false;
        }
        for (std::uint64_t a = first; a <= last; ++a) {
            if (seen.insert(static_cast<std::uint32_t>(a)).second) addresses.push_back(static_cast<std::uint32_t>(a));
        }
        return true;
    };
    std::size_t start = 0;
    // With <=, an empty list or a trailing comma still yields one empty item, which is refused.
    // After the last item start is size() + 1, which ends the loop.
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
            const auto base = ParseIpv4(item.substr(0, slash));
            const auto prefix = Number(item.substr(slash + 1), 32);
            if (!base || !prefix) return bad("not an address/prefix such as 10.88.0.0/24");
            // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
            const std::uint32_t mask = *prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - *prefix);
            std::uint64_t first = *base & mask;
            std::uint64_t last = first + (~mask & 0xFFFFFFFFu);
            if (*prefix < 31) {  // hosts only
                ++first;
                --last;
            }
            if (!add(first, last, item)) return std::nullopt;
        } else if (const std::size_t dash = item.find('-'); dash != std::string_view::npos) {
            const auto from = ParseIpv4(Trim(item.substr(0, dash)));
            const std::string_view tail = Trim(item.substr(dash + 1));
            if (!from) return bad("not a range such as 10.1.2.10-90");
            std::optional<std::uint32_t> to = ParseIpv4(tail);
            if (!to) {
                const auto lastByte = Number(tail, 255);
                if (!lastByte) return bad("not a range such as 10.1.2.10-90");
                to = (*from & 0xFFFFFF00u) | *lastByte;
            }
            if (!add(*from, *to, item)) return std::nullopt;
        } else {
            const auto address = ParseIpv4(item);
            if (!address) return bad("not an IPv4 address, range or block");
            if (!add(*address, *address, item)) return std::nullopt;
        }
    }
    return addresses;
}

}  // namespace corvane::ops
