/*
 * Turns the text of a configuration into a list of converter settings, or throws a ConfigError
 * that names the line at fault. Text is cut into trimmed lines; a header line opens a section, and
 * a key line is looked up in the key table of the block being read, whose setter checks the value
 * and stores it in the open Section. Checks that need several keys wait until a [slave] or
 * [talker] block or the whole converter closes, and only then does the converter join the result.
 * The first problem ends the parse, so a caller gets either the full list or an exception. The
 * address and mask helpers at the end use addresses with the first dotted part in the highest
 * byte.
 */
#include "sim/core/config.h"

#include "platform/net/sockets.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

namespace corvane::sim {
namespace {

// The result is a view into the same characters, so it lives only as long as the text passed in.
// The carriage return counts as blank so that lines ending in CR LF read the same as lines ending
// in LF.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Plain decimal digits (no sign, no blanks) whose value is at most `max`.
std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max) {
    // Ten characters are enough for the largest 32-bit value, 4294967295. The limit counts leading
    // zeros too, so "00000000001" is refused although its value is small.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so the end has to be
    // compared as well: "12a" parses as 12 but ends early and is refused. Ten digits above
    // 4294967295 come back as an error, not as a wrapped value.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// Exactly four decimal parts of 0 to 255 joined by ".".
std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all the text that is left, so a fifth part or trailing characters
        // make it too long or not a number, and the address is refused. A missing dot gives npos
        // in the first three parts.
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
    // The size is tested first so that the comparison with data() + 2 is only reached for a real
    // pair. Digits of either case are accepted; a sign, a blank or a single digit is not.
    if (pair.size() != 2 || error != std::errc() || end != pair.data() + 2) return std::nullopt;
    return value;
}

// Bytes from 0x80 up pass, so UTF-8 text is allowed, while a tab or any other control character is
// not. The cast matters where char is signed: without it those high bytes would be negative and
// count as below 0x20.
bool IsPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Which block of a converter's section is being read: its own keys, or those
// of a [slave] or [talker] section after it (the last of settings.bus's lists).
enum class Block { kConverter, kSlave, kTalker };

// A [converter] section while its keys are read.
struct Section {
    // The line numbers in this struct exist for checks that run when a block or the converter
    // closes, long after the line itself was read, so that the error can still point at it.
    int line = 0;
    int ip_line = 0;
    ConverterSettings settings;
    // Names of the converter's own keys read so far; used to refuse a key given twice and to find
    // required ones that are absent.
    std::vector<std::string> keys;
    // Tells a netmask that was written out from the default value, because CloseSection derives
    // the mask from the prefix length only when none was given.
    bool netmask_given = false;
    int answer_for_line = 0;
    int spoof_source_line = 0;

    // Selects the key table and the list of given keys for the next line. Once a block is open, no
    // header leads back to the converter's own keys, so these must all come before its first
    // [slave] or [talker].
    Block block = Block::kConverter;
    int block_line = 0;                   // the [slave] or [talker] line
    std::vector<std::string> block_keys;  // the keys of that block so far
    int every_ms_line = 0;

    // Only valid while a block of the matching kind is open: OpenSection appends the new element
    // before any key of the block is read, and back() on an empty list would be undefined.
    SlaveSettings& slave() { return settings.bus.slaves.back(); }
    TalkerSettings& talker() { return settings.bus.talkers.back(); }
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

// The limit counts bytes, not characters, so a UTF-8 letter outside ASCII uses up more than one.
// An empty value is accepted.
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
    // Without the test for a missing slash, npos + 1 would wrap to 0 and the whole address would
    // be parsed as the prefix length.
    const auto prefix = slash == std::string_view::npos
                            ? std::nullopt
                            : ParseDecimal(value.substr(slash + 1), 32);
    // The prefix length is mandatory and runs from 1 to 32. Address and prefix are both checked
    // before either is stored.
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
    // Six pairs and five separators make 17 characters. Checking this first keeps the indexing in
    // the loop within the text.
    if (value.size() != 17) return wrong;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const auto byte = ParseHexByte(value.substr(i * 3, 2));
        // Pair i starts at i * 3 and its colon follows at i * 3 + 2, so the second pair is
        // characters 3 and 4 with the colon at 5. The last pair has no colon to test.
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

// Port 0 is allowed here, unlike in SetPositivePort, which the login and listen ports use.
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

// The cast to Number is unchecked, so `max` must fit the field's type; ParseDecimal has already
// refused anything above it.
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

// The lower limit also keeps a given bus_baud away from zero, which matters because CloseBlock
// divides by the speed.
constexpr std::uint32_t kMinBusBaud = 300;
constexpr std::uint32_t kMaxBusBaud = 921600;
constexpr std::uint32_t kMaxSlaveDelayMs = 60000;
constexpr std::uint32_t kMinTalkerPeriodMs = 10;
constexpr std::uint32_t kMaxTalkerPeriodMs = 3600000;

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
    // The list is built aside and stored only once every item has passed.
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
        // The last item has no comma after it. Leaving here also avoids npos + 1, which would wrap
        // to 0, remove nothing and read the same item again.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    section.settings.faults.answer_for = std::move(addresses);
    return {};
}

std::string SetSecondClient(std::string_view value, Section& section) {
    if (value == "accept") {
        section.settings.data_second = SecondClient::kAccept;
    } else if (value == "refuse") {
        section.settings.data_second = SecondClient::kRefuse;
    } else if (value == "drop_first") {
        section.settings.data_second = SecondClient::kDropFirst;
    } else {
        return "expected accept, refuse or drop_first, got " + Quoted(value);
    }
    return {};
}

std::string SetBusBaud(std::string_view value, Section& section) {
    const auto baud = ParseDecimal(value, kMaxBusBaud);
    if (!baud || *baud < kMinBusBaud) {
        return "expected a speed from " + std::to_string(kMinBusBaud) + " to " + std::to_string(kMaxBusBaud) +
               ", got " + Quoted(value);
    }
    section.settings.bus.baud = *baud;
    return {};
}

// The text before the first blank of `text`, which loses it and the blanks after it.
std::string_view NextWord(std::string_view& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t end = 0;
    while (end < text.size() && !blank(text[end])) ++end;
    // The word is taken before the following blanks are skipped, so the next call starts directly
    // at a word. Text that begins with a blank would yield an empty word; the values handed in
    // here were trimmed by ParseLine.
    const std::string_view word = text.substr(0, end);
    while (end < text.size() && blank(text[end])) ++end;
    text.remove_prefix(end);
    return word;
}

// "0 17 0x1F 65535": register values, decimal or 0x hexadecimal.
std::string SetRegisters(std::string_view value, std::vector<std::uint16_t>& registers) {
    std::vector<std::uint16_t> values;
    for (std::string_view rest = value; !rest.empty();) {
        const std::string_view word = NextWord(rest);
        std::optional<std::uint32_t> parsed;
        // The size test sends a bare "0x" to ParseDecimal, which refuses it. from_chars does not
        // know the prefix, so it is cut off first: "0x1F" is read as "1F" and gives 31.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            std::uint32_t number = 0;
            const std::string_view digits = word.substr(2);
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
            // On failure `parsed` simply stays empty, so both notations share the error below.
            if (error == std::errc() && end == digits.data() + digits.size() && number <= 65535) parsed = number;
        } else {
            parsed = ParseDecimal(word, 65535);
        }
        if (!parsed) {
            return "expected register values of 0 to 65535 separated by blanks (17 0x1F), got " + Quoted(word);
        }
        values.push_back(static_cast<std::uint16_t>(*parsed));
    }
    // An empty value never enters the loop and is caught here: a register list that is given must
    // hold at least one value. The values take the place of whatever the field held before.
    if (values.empty()) return "expected register values of 0 to 65535 separated by blanks, got nothing";
    if (values.size() > 65536) return "at most 65536 registers";
    registers = std::move(values);
    return {};
}

std::string SetSlaveAddress(std::string_view value, Section& section) {
    const auto address = ParseDecimal(value, 247);
    if (!address || *address == 0) return "expected a slave address from 1 to 247, got " + Quoted(value);
    section.slave().address = static_cast<int>(*address);
    return {};
}

std::string SetTalkerHex(std::string_view value, Section& section) {
    std::vector<std::uint8_t> message;
    for (std::string_view rest = value; !rest.empty();) {
        // Each word must be exactly one pair, so "01A0" is refused and has to be written "01 A0".
        const auto byte = ParseHexByte(NextWord(rest));
        if (!byte) return "expected hexadecimal pairs separated by blanks such as 01 A0 FF, got " + Quoted(value);
        message.push_back(*byte);
    }
    if (message.empty() || message.size() > kMaxTalkerMessage) {
        return "expected 1 to " + std::to_string(kMaxTalkerMessage) + " bytes, got " + std::to_string(message.size());
    }
    section.talker().message = std::move(message);
    return {};
}

// The bytes go out just as written, without quotes, escapes or an added line end. ParseLine has
// trimmed the value, so a message that starts or ends with a blank, or holds a control character,
// has to be given as hex.
std::string SetTalkerText(std::string_view value, Section& section) {
    if (value.empty() || value.size() > kMaxTalkerMessage) {
        return "expected 1 to " + std::to_string(kMaxTalkerMessage) + " bytes, got " + std::to_string(value.size());
    }
    if (!IsPrintable(value)) return "control characters are not allowed";
    section.talker().message.assign(value.begin(), value.end());
    return {};
}

std::string SetTalkerPeriod(std::string_view value, Section& section) {
    const auto period = ParseDecimal(value, kMaxTalkerPeriodMs);
    if (!period || *period < kMinTalkerPeriodMs) {
        return "expected a period from " + std::to_string(kMinTalkerPeriodMs) + " to " +
               std::to_string(kMaxTalkerPeriodMs) + " ms, got " + Quoted(value);
    }
    section.talker().every_ms = static_cast<int>(*period);
    return {};
}

// Ties a key's name to the function that checks and stores its value. The lambdas in the tables
// capture nothing, which is what lets them convert to the plain function pointer Setter.
struct Key {
    std::string_view name;
    Setter set;
};

// The array size must grow with the entries. A size too large would still compile and leave an
// entry with an empty name and a null setter, which a line such as "= 5" would then find and call.
constexpr std::array<Key, 38> kKeys = {{
    {"ip", SetIp},
    {"mac", SetMac},
    {"generation", SetGeneration},
    {"firmware", [](std::string_view v, Section& s) { return SetText(v, kMaxFirmwareLength, s.settings.firmware); }},
    {"name", [](std::string_view v, Section& s) { return SetText(v, kMaxNameLength, s.settings.name); }},
    {"netmask",
     [](std::string_view v, Section& s) {
         // Setting the flag before the value is checked does no harm, since a refused value ends
         // the whole parse.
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
    {"bus_baud", SetBusBaud},
    {"data_second", SetSecondClient},
    {"split_replies", [](std::string_view v, Section& s) { return SetYesNo(v, s.settings.split_replies); }},
}};

// Checked in this order when the converter closes, so with several missing the first one listed
// here is reported.
constexpr std::array<std::string_view, 3> kRequiredKeys = {"ip", "mac", "generation"};

// Names need to be unique only within one table: delay_ms here is a slave's delay, while the same
// name among the converter's own keys sets a command fault. The open block decides which is meant.
constexpr std::array<Key, 9> kSlaveKeys = {{
    {"address", SetSlaveAddress},
    {"holding", [](std::string_view v, Section& s) { return SetRegisters(v, s.slave().holding); }},
    {"input", [](std::string_view v, Section& s) { return SetRegisters(v, s.slave().input); }},
    {"server_id", [](std::string_view v, Section& s) { return SetText(v, kMaxSlaveTextLength, s.slave().server_id); }},
    {"vendor", [](std::string_view v, Section& s) { return SetText(v, kMaxSlaveTextLength, s.slave().vendor); }},
    {"product", [](std::string_view v, Section& s) { return SetText(v, kMaxSlaveTextLength, s.slave().product); }},
    {"revision", [](std::string_view v, Section& s) { return SetText(v, kMaxSlaveTextLength, s.slave().revision); }},
    {"delay_ms", [](std::string_view v, Section& s) { return SetNumber(v, kMaxSlaveDelayMs, s.slave().delay_ms); }},
    {"crc_error", [](std::string_view v, Section& s) { return SetYesNo(v, s.slave().crc_error); }},
}};

constexpr std::array<Key, 3> kTalkerKeys = {{
    {"hex", SetTalkerHex},
    {"text", SetTalkerText},
    {"every_ms", SetTalkerPeriod},
}};

// Holds the state of one parse. Parse moves the finished list out at the end, so a parser serves
// for a single text.
class Parser {
public:
    explicit Parser(std::string where) : where_(std::move(where)) {}

    std::vector<ConverterSettings> Parse(std::string_view text) {
        int line_number = 0;
        // Line numbers count from 1 and include blank lines and comments, to match what an editor
        // shows. A last line without a line end is read like the others.
        while (!text.empty()) {
            ++line_number;
            const std::size_t end = text.find('\n');
            ParseLine(Trim(text.substr(0, end)), line_number);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        // No header follows the last converter, so its closing checks and its place in the result
        // depend on this call. Text without any section gives an empty list.
        CloseSection();
        return std::move(converters_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ConfigError(where_, line, message);
    }

    void ParseLine(std::string_view line, int number) {
        // Only a whole line can be a comment. A "#" or ";" after a value belongs to the value.
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            OpenSection(line, number);
            return;
        }
        // The line is split at the first "=", so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            Fail(number, "expected [converter], key = value, [slave], [talker], a comment or a blank line, got " +
                             Quoted(line));
        }
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // Before the first [converter] the converter's table is used, so a misspelt key there is
        // reported as unknown, and only a known one as standing too early.
        const Block block = section_ ? section_->block : Block::kConverter;
        const std::span<const Key> keys = block == Block::kSlave    ? std::span<const Key>(kSlaveKeys)
                                          : block == Block::kTalker ? std::span<const Key>(kTalkerKeys)
                                                                    : std::span<const Key>(kKeys);
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.name == name; });
        if (key == keys.end()) {
            Fail(number, "unknown key " + Quoted(name) +
                             (block == Block::kConverter ? "" : " in a [" + BlockName(block) + "] section"));
        }
        if (!section_) Fail(number, "key " + Quoted(name) + " before the first [converter] section");
        Section& section = *section_;
        // The converter and each block keep separate lists, so two slaves may both give an
        // address, and a slave may use a name its converter has used.
        std::vector<std::string>& given = block == Block::kConverter ? section.keys : section.block_keys;
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            Fail(number, "key " + Quoted(name) + " given twice in the " + BlockName(block) + " of line " +
                             std::to_string(block == Block::kConverter ? section.line : section.block_line));
        }
        // Both keys write the same message, so the later one would silently replace the earlier;
        // the duplicate check above does not see this because the names differ.
        if (block == Block::kTalker && (name == "hex" || name == "text")) {
            const std::string_view other = name == "hex" ? "text" : "hex";
            if (std::find(given.begin(), given.end(), other) != given.end()) {
                Fail(number, "the talker of line " + std::to_string(section.block_line) +
                                 " has its message already: give hex or text, not both");
            }
        }
        // The setter returns only what is wrong with the value. The key's name is added here, and
        // Fail adds the line number.
        if (const std::string problem = key->set(value, section); !problem.empty()) {
            Fail(number, std::string(name) + ": " + problem);
        }
        given.emplace_back(name);
        if (block == Block::kTalker && name == "every_ms") section.every_ms_line = number;
        // In a block the job is done; the line numbers below belong to converter keys.
        if (block != Block::kConverter) return;
        if (name == "ip") section.ip_line = number;
        if (name == "answer_for") section.answer_for_line = number;
        if (name == "spoof_source") section.spoof_source_line = number;
    }

    static std::string BlockName(Block block) {
        return block == Block::kSlave ? "slave" : block == Block::kTalker ? "talker" : "converter";
    }

    void OpenSection(std::string_view line, int number) {
        if (line == "[converter]") {
            // The previous converter is checked and stored before section_ is overwritten,
            // otherwise it would be lost. Its errors are therefore raised when the next header is
            // reached, but carry its own line numbers.
            CloseSection();
            section_ = Section{};
            section_->line = number;
            return;
        }
        if (line != "[slave]" && line != "[talker]") {
            Fail(number, "unknown section " + Quoted(line) + "; the sections are [converter], [slave] and [talker]");
        }
        if (!section_) {
            Fail(number, std::string(line) + " before the first [converter]: it belongs to the converter before it");
        }
        Section& section = *section_;
        // Ends the block before this one, if there is one. It must come before the block fields
        // are reset and a new element is added, because its checks read those fields and the last
        // talker in the list.
        CloseBlock();
        section.block = line == "[slave]" ? Block::kSlave : Block::kTalker;
        section.block_line = number;
        // Keys left over from the previous block would make this one's look like duplicates, or
        // hide that a required one is missing.
        section.block_keys.clear();
        section.every_ms_line = 0;
        if (section.block == Block::kSlave) {
            section.settings.bus.slaves.emplace_back();
        } else {
            section.settings.bus.talkers.emplace_back();
        }
    }

    // The [slave] or [talker] section being read is complete.
    void CloseBlock() {
        // Needs an open section. When no block is open, neither check applies and the call changes
        // nothing, so callers need not test first.
        Section& section = *section_;
        const auto given = [&](std::string_view key) {
            return std::find(section.block_keys.begin(), section.block_keys.end(), key) != section.block_keys.end();
        };
        if (section.block == Block::kSlave && !given("address")) {
            Fail(section.block_line, "the slave has no address");
        }
        if (section.block == Block::kTalker) {
            if (!given("hex") && !given("text")) Fail(section.block_line, "the talker has no hex or text");
            if (!given("every_ms")) Fail(section.block_line, "the talker has no every_ms");
            // A message that takes a whole period would keep the line busy for good.
            const TalkerSettings& talker = section.talker();
            // Each byte is counted as 10 bits on the line, and the factor of a million gives
            // microseconds: 12 bytes at 9600 bit/s take 12500 us, so every_ms = 12 is refused and
            // 13 accepted. The speed is final here, since bus_baud can only stand before the
            // converter's first block.
            const std::uint64_t wire_us = talker.message.size() * 10'000'000ull / section.settings.bus.baud;
            if (wire_us >= static_cast<std::uint64_t>(talker.every_ms) * 1000) {
                Fail(section.every_ms_line, "every_ms: the talker's " + std::to_string(talker.message.size()) +
                                                " bytes take " + std::to_string(wire_us / 1000) + " ms at " +
                                                std::to_string(section.settings.bus.baud) +
                                                " bit/s, as long as its period or longer");
            }
        }
        // Marks the block as done, so that it is not checked a second time.
        section.block = Block::kConverter;
    }

    // Runs at each [converter] header and at the end of the text; before the first header there is
    // nothing to close.
    void CloseSection() {
        if (!section_) return;
        CloseBlock();
        Section& section = *section_;
        // This comes before the checks below because they rely on the address and prefix length
        // that the ip key supplies.
        for (const std::string_view required : kRequiredKeys) {
            if (std::find(section.keys.begin(), section.keys.end(), required) == section.keys.end()) {
                Fail(section.line, "the converter has no " + std::string(required));
            }
        }
        ConverterSettings& settings = section.settings;
        if (!section.netmask_given) settings.netmask = PrefixMask(settings.prefix_length);
        const std::vector<std::uint32_t>& answer_for = settings.faults.answer_for;
        // An empty list never matches, so answer_for_line is used only when the key was given and
        // the line is known.
        if (std::find(answer_for.begin(), answer_for.end(), settings.address) != answer_for.end()) {
            Fail(section.answer_for_line,
                 "answer_for: " + platform::FormatIpv4(settings.address) + " is the converter's own address");
        }
        // Forging the source only concerns the replies for answer_for's addresses.
        if (settings.faults.spoof_source && answer_for.empty()) {
            Fail(section.spoof_source_line, "spoof_source needs answer_for");
        }
        // Compares with the converters already stored, so of two with the same address the later
        // one is reported, together with the ip line of the earlier.
        for (std::size_t i = 0; i < converters_.size(); ++i) {
            if (converters_[i].address == settings.address) {
                Fail(section.ip_line, "address " + platform::FormatIpv4(settings.address) +
                                          " is already used by the converter of line " +
                                          std::to_string(ip_lines_[i]));
            }
        }
        converters_.push_back(settings);
        ip_lines_.push_back(section.ip_line);
        // `section` and `settings` refer into section_, so this has to stay the last step.
        section_.reset();
    }

    // The name put in front of errors; empty when the text did not come from a file.
    std::string where_;
    std::optional<Section> section_;
    std::vector<ConverterSettings> converters_;
    // Entry i is the ip line of converters_[i]; the two lists must always grow together.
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
    // For an empty file this insertion sets the fail bit on `contents`, but str() is still the
    // empty text, so the result is an empty list and not an error.
    contents << file.rdbuf();
    return Parser(path).Parse(contents.str());
}

std::uint32_t PrefixMask(int prefix_length) {
    // The two early returns keep the shift count within 1 to 31; shifting a 32-bit value by 32 or
    // more, or by a negative count, is undefined.
    if (prefix_length <= 0) return 0;
    if (prefix_length >= 32) return 0xFFFFFFFFu;
    // For 24, 1 << 8 is 256, less one is 0xFF, and the complement is 0xFFFFFF00, which is
    // 255.255.255.0.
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
