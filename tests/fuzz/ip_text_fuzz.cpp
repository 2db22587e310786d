// Address texts typed by the user: the search-by-IP text (read as inet_addr
// reads it) and the configuration window's check of its address fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_model.h"
#include "fuzz_check.h"
#include "platform/net/ipv4.h"
#include "platform/net/sockets.h"

namespace {

// The four numbers of a text IsValidIp took, when none has a leading zero
// (which inet_addr would read as octal).
bool PlainDecimal(std::string_view text, std::uint32_t& address) {
    address = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view digits = text.substr(start, end - start);
        if (digits.size() > 1 && digits[0] == '0') return false;
        std::uint32_t value = 0;
        for (const char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
        address = address << 8 | value;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string owned(reinterpret_cast<const char*>(data), size);
    const std::string_view text = owned;

    const std::uint32_t address = platform::Ipv4::InetAddr(text);
    if (address != platform::Ipv4::kInetAddrNone) {
        // Written out and read again, an address stays the same; so does a
        // text with a blank after it.
        FUZZ_CHECK(platform::Ipv4::InetAddr(platform::FormatIpv4(address)) == address);
        FUZZ_CHECK(platform::Ipv4::InetAddr(owned + " ") == address);
        FUZZ_CHECK(platform::Ipv4::InetAddr(owned + "\t\r\n") == address);
    }

    const int valid255 = config::ConfigModel::IsValidIp(text, 255);
    const int valid254 = config::ConfigModel::IsValidIp(text, 254);
    FUZZ_CHECK(valid255 == 0 || valid255 == 1);
    FUZZ_CHECK(valid254 == 0 || valid254 == 1);
    FUZZ_CHECK(!valid254 || valid255);
    if (valid255) {
        // Four numbers, three dots, nothing else.
        FUZZ_CHECK(text.find_first_not_of("0123456789.") == std::string_view::npos);
        std::size_t dots = 0;
        for (const char c : text) dots += c == '.' ? 1 : 0;
        FUZZ_CHECK(dots == 3);
        std::uint32_t decimal = 0;
        if (PlainDecimal(text, decimal)) {
            // What the window takes, the search reads alike.
            FUZZ_CHECK(address == decimal);
            FUZZ_CHECK(platform::FormatIpv4(decimal) == text);
        }
    }
    // Any number limit: a text that passes a lower limit passes a higher one.
    if (size > 0) {
        const int limit = data[0];
        if (config::ConfigModel::IsValidIp(text, limit)) FUZZ_CHECK(config::ConfigModel::IsValidIp(text, limit + 1));
    }
    return 0;
}
