#include "sim/core/config.h"

#include "platform/net/sockets.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace corvane::sim {
namespace {

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Plain decimal digits (no sign, no blanks) whose value is at most `max`.
std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// Exactly four decimal parts of 0 to 255 joined by ".".
std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || dot > 3) return std::nullopt;
        const auto byte = ParseDecimal(text.substr(0, dot), 255);
        if (!byte) return std::nullopt;
        address = (address << 8) | *byte;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return address;
}

std::optional<std::uint8_t> ParseHexByte(std::string_view pair) {
    std::uint8_t value = 0;
    const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
    if (pair.size() != 2 || error != std::errc() || end != pair.data() + 2) return std::nullopt;
    return value;
}

bool IsPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A [converter] section while its keys are read.
struct Section {
    int line = 0;
    int ip_line = 0;
    ConverterSettings settings;
    std::vector<std::string> keys;
    bool netmask_given = false;
    int answer_for_line = 0;
    int spoof_source_line = 0;
};

// Each setter stores its value and returns the empty text, or returns what is wrong.
using Setter = std::string (*)(std::string_view value, Section& section);

std::string Quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

std::string SetYesNo(std::string_view value, bool& flag) {
    if (value == "yes") {
        flag = true;
    } else if (value == "no") {
        flag = false;
    } else {
        return "expected yes or no, got " + Quoted(value);
    }
    return {};
}

std::string SetText(std::string_view value, std::size_t max_length, std::string& text) {
    if (value.size() > max_length) {
        return "at most " + std::to_string(max_length) + " bytes, got " + std::to_string(value.size());
    }
    if (!IsPrintable(value)) return "control characters are not allowed";
    text = value;
    return {};
}

std::string SetIp(std::string_view value, Section& section) {
    const std::size_t slash = value.find('/');
    const auto address = ParseIpv4(value.substr(0, slash));
    const auto prefix = slash == std::string_view::npos
                            ? std::nullopt
                            : ParseDecimal(value.substr(slash + 1), 32);
    if (!address || !prefix || *prefix == 0) {
        return "expected an address with its prefix length such as 10.77.1.10/24, got " + Quoted(value);
    }
    section.settings.address = *address;
    section.settings.prefix_length = static_cast<int>(*prefix);
    return {};
}

std::string SetAddress(std::string_view value, std::uint32_t& address) {
    const auto parsed = ParseIpv4(value);
    if (!parsed) return "expected a dotted address such as 255.255.255.0, got " + Quoted(value);
    address = *parsed;
    return {};
}

std::string SetMac(std::string_view value, Section& section) {
    const std::string wrong = "expected six hexadecimal pairs such as 00:1A:2B:3C:4D:5E, got " + Quoted(value);
    if (value.size() != 17) return wrong;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const auto byte = ParseHexByte(value.substr(i * 3, 2));
        if (!byte || (i < 5 && value[i * 3 + 2] != ':')) return wrong;
        mac[i] = *byte;
    }
    section.settings.mac = mac;
    return {};
}

std::string SetGeneration(std::string_view value, Section& section) {
    if (value == "1") {
        section.settings.generation = Generation::kFirst;
    } else if (value == "2") {
        section.settings.generation = Generation::kSecond;
    } else {
        return "expected 1 or 2, got " + Quoted(value);
    }
    return {};
}

std::string SetPort(std::string_view value, Section& section) {
    const auto port = ParseDecimal(value, 65535);
    if (!port) return "expected a number from 0 to 65535, got " + Quoted(value);
    section.settings.command_port = static_cast<std::uint16_t>(*port);
    return {};
}

std::string SetPositivePort(std::string_view value, std::uint16_t& port) {
    const auto parsed = ParseDecimal(value, 65535);
    if (!parsed || *parsed == 0) return "expected a number from 1 to 65535, got " + Quoted(value);
    port = static_cast<std::uint16_t>(*parsed);
    return {};
}

template <typename Number>
std::string SetNumber(std::string_view value, std::uint32_t max, Number& number) {
    const auto parsed = ParseDecimal(value, max);
    if (!parsed) return "expected a number from 0 to " + std::to_string(max) + ", got " + Quoted(value);
    number = static_cast<Number>(*parsed);
    return {};
}

std::string SetIpMode(std::string_view value, Section& section) {
    if (value == "static") {
        section.settings.ip_mode = kIpStatic;
    } else if (value == "dhcp") {
        section.settings.ip_mode = kIpDhcp;
    } else {
        return "expected static or dhcp, got " + Quoted(value);
    }
    return {};
}

// Command numbers and delays stay far below what an int holds.
constexpr std::uint32_t kMaxCount = 1000000;

std::string SetAnswer(std::string_view value, Section& section) {
    if (value == "all") {
        section.settings.faults.answer = AnswerMode::kAll;
    } else if (value == "first") {
        section.settings.faults.answer = AnswerMode::kFirst;
    } else {
        return "expected all or first, got " + Quoted(value);
    }
    return {};
}

// "10.77.1.10,10.77.1.11": one address or more, blanks allowed around the commas.
// Each must be a single device's address, given once; whether it is the
// converter's own is checked when its section closes (ip may come later).
std::string SetAnswerFor(std::string_view value, Section& section) {
    std::vector<std::uint32_t> addresses;
    std::string_view rest = value;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = Trim(rest.substr(0, comma));
        const auto address = ParseIpv4(item);
        if (!address) {
            return "expected dotted addresses joined by commas such as 10.77.1.10,10.77.1.11, got " + Quoted(value);
        }
        if (*address == 0 || *address == platform::kIpv4Broadcast) {
            return platform::FormatIpv4(*address) + " is not a device's address";
        }
        if (std::find(addresses.begin(), addresses.end(), *address) != addresses.end()) {
            return platform::FormatIpv4(*address) + " is listed twice";
        }
        addresses.push_back(*address);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    section.settings.faults.answer_for = std::move(addresses);
    return {};
}

struct Key {
    std::string_view name;
    Setter set;
};

constexpr std::array<Key, 35> kKeys = {{
    {"ip", SetIp},
    {"mac", SetMac},
    {"generation", SetGeneration},
    {"firmware", [](std::string_view v, Section& s) { return SetText(v, kMaxFirmwareLength, s.settings.firmware); }},
    {"name", [](std::string_view v, Section& s) { return SetText(v, kMaxNameLength, s.settings.name); }},
    {"netmask",
     [](std::string_view v, Section& s) {
         s.netmask_given = true;
         return SetAddress(v, s.settings.netmask);
     }},
    {"gateway", [](std::string_view v, Section& s) { return SetAddress(v, s.settings.gateway); }},
    {"password", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.password); }},
    {"port", SetPort},
    {"login_port", [](std::string_view v, Section& s) { return SetPositivePort(v, s.settings.login_port); }},
    {"omit_mac", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.faults.omit_mac); }},
    {"omit_port", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.faults.omit_port); }},
    {"malformed", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.faults.malformed); }},
    {"answer", SetAnswer},
    {"answer_for", SetAnswerFor},
    {"spoof_source", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.faults.spoof_source); }},
    {"model", [](std::string_view v, Section& s) { return SetText(v, kMaxNameLength, s.settings.model); }},
    {"password_text",
     [](std::string_view v, Section& s) { return SetText(v, kMaxPasswordLength, s.settings.password_text); }},
    {"ip_mode", SetIpMode},
    {"listen_port", [](std::string_view v, Section& s) { return SetPositivePort(v, s.settings.listen_port); }},
    {"filter", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.filter); }},
    {"filter_start", [](std::string_view v, Section& s) { return SetAddress(v, s.settings.filter_start); }},
    {"filter_end", [](std::string_view v, Section& s) { return SetAddress(v, s.settings.filter_end); }},
    {"baud_rate", [](std::string_view v, Section& s) { return SetNumber(v, 0xFFFFFFFFu, s.settings.baud_rate); }},
    {"pack_timeout", [](std::string_view v, Section& s) { return SetNumber(v, 65535, s.settings.pack_timeout); }},
    {"wrong_password",
     [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.command_faults.wrong_password); }},
    {"silent_on",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.silent_on); }},
    {"garble_on",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.garble_on); }},
    {"delay_ms",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.delay_ms); }},
    {"delay_on",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.delay_on); }},
    {"split_on",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.split_on); }},
    {"close_after",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.close_after); }},
    {"hang_up_ms",
     [](std::string_view v, Section& s) { return SetNumber(v, kMaxCount, s.settings.command_faults.hang_up_ms); }},
    {"hang_up_reset",
     [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.command_faults.hang_up_reset); }},
    {"refuse_writes",
     [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.command_faults.refuse_writes); }},
}};

constexpr std::array<std::string_view, 3> kRequiredKeys = {"ip", "mac", "generation"};

class Parser {
public:
    explicit Parser(std::string where) : where_(std::move(where)) {}

    std::vector<ConverterSettings> Parse(std::string_view text) {
        int line_number = 0;
        while (!text.empty()) {
            ++line_number;
            const std::size_t end = text.find('\n');
            ParseLine(Trim(text.substr(0, end)), line_number);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        CloseSection();
        return std::move(converters_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ConfigError(where_, line, message);
    }

    void ParseLine(std::string_view line, int number) {
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            if (line != "[converter]") {
                Fail(number, "unknown section " + Quoted(line) + "; the only section is [converter]");
            }
            CloseSection();
            section_ = Section{};
            section_->line = number;
            return;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            Fail(number, "expected [converter], key = value, a comment or a blank line, got " + Quoted(line));
        }
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        const auto key = std::find_if(kKeys.begin(), kKeys.end(), [&](const Key& k) { return k.name == name; });
        if (key == kKeys.end()) Fail(number, "unknown key " + Quoted(name));
        if (!section_) Fail(number, "key " + Quoted(name) + " before the first [converter] section");
        if (std::find(section_->keys.begin(), section_->keys.end(), name) != section_->keys.end()) {
            Fail(number, "key " + Quoted(name) + " given twice in the converter of line " +
                             std::to_string(section_->line));
        }
        if (const std::string problem = key->set(value, *section_); !problem.empty()) {
            Fail(number, std::string(name) + ": " + problem);
        }
        section_->keys.emplace_back(name);
        if (name == "ip") section_->ip_line = number;
        if (name == "answer_for") section_->answer_for_line = number;
        if (name == "spoof_source") section_->spoof_source_line = number;
    }

    void CloseSection() {
        if (!section_) return;
        Section& section = *section_;
        for (const std::string_view required : kRequiredKeys) {
            if (std::find(section.keys.begin(), section.keys.end(), required) == section.keys.end()) {
                Fail(section.line, "the converter has no " + std::string(required));
            }
        }
        ConverterSettings& settings = section.settings;
        if (!section.netmask_given) settings.netmask = PrefixMask(settings.prefix_length);
        const std::vector<std::uint32_t>& answer_for = settings.faults.answer_for;
        if (std::find(answer_for.begin(), answer_for.end(), settings.address) != answer_for.end()) {
            Fail(section.answer_for_line,
                 "answer_for: " + platform::FormatIpv4(settings.address) + " is the converter's own address");
        }
        // Forging the source only concerns the replies for answer_for's addresses.
        if (settings.faults.spoof_source && answer_for.empty()) {
            Fail(section.spoof_source_line, "spoof_source needs answer_for");
        }
        for (std::size_t i = 0; i < converters_.size(); ++i) {
            if (converters_[i].address == settings.address) {
                Fail(section.ip_line, "address " + platform::FormatIpv4(settings.address) +
                                          " is already used by the converter of line " +
                                          std::to_string(ip_lines_[i]));
            }
        }
        converters_.push_back(settings);
        ip_lines_.push_back(section.ip_line);
        section_.reset();
    }

    std::string where_;
    std::optional<Section> section_;
    std::vector<ConverterSettings> converters_;
    std::vector<int> ip_lines_;
};

}  // namespace

ConfigError::ConfigError(const std::string& where, int line, const std::string& message)
    : std::runtime_error((where.empty() ? "line " : where + ":") + std::to_string(line) + ": " + message),
      line_(line) {}

std::vector<ConverterSettings> ParseConfig(std::string_view text) { return Parser("").Parse(text); }

std::vector<ConverterSettings> LoadConfigFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ConfigError(path, 0, "cannot be read");
    std::ostringstream contents;
    contents << file.rdbuf();
    return Parser(path).Parse(contents.str());
}

std::uint32_t PrefixMask(int prefix_length) {
    if (prefix_length <= 0) return 0;
    if (prefix_length >= 32) return 0xFFFFFFFFu;
    return ~((std::uint32_t{1} << (32 - prefix_length)) - 1);
}

int MaskPrefixLength(std::uint32_t mask) {
    for (int length = 0; length <= 32; ++length) {
        if (PrefixMask(length) == mask) return length;
    }
    return -1;
}

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) { return ParseIpv4(text); }

std::uint32_t SubnetBroadcast(const ConverterSettings& converter) {
    return converter.address | ~PrefixMask(converter.prefix_length);
}

std::string InterfaceAddressText(const ConverterSettings& converter) {
    return platform::FormatIpv4(converter.address) + "/" + std::to_string(converter.prefix_length);
}

}  // namespace corvane::sim
