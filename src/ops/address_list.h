// The address lists of the command line: "10.1.2.3", "10.1.2.10-90",
// "10.1.2.10-10.1.3.20", "10.88.0.0/24", comma-separated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ops {

// Most addresses one list may name: a /16 network.
inline constexpr std::size_t kMaxListAddresses = 65536;

// Strict dotted-decimal IPv4 ("10.1.2.3": four decimal numbers of 0 to 255,
// nothing else), host order.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// The addresses of `list` in the order written, each once. A CIDR block names
// its hosts (without its network and broadcast addresses, below /31). On a
// malformed item, or a list of more than kMaxListAddresses, nothing, with
// `error` saying which item and why.
std::optional<std::vector<std::uint32_t>> ParseAddressList(std::string_view list, std::string& error);

}  // namespace corvane::ops
