/*
 * Keeps registry contents as .reg text, one file per root, and serves them through FileRegistry.
 * Decode turns the bytes into UTF-8, PhysicalLines splits them, LogicalLines joins continued
 * values, and LoadRegText applies the lines to an InMemoryRegistry. For each root two views must
 * change together: contents_, which answers queries, and text_, which is what Save writes. Every
 * query or write first calls Refresh, which rereads a file whose time has changed; a write then
 * alters contents_, edits text_ and saves. After a failed save loaded_ is cleared, so the next
 * call goes back to the file.
 */
#include "platform/registry/registry_file.h"
#include "platform/system/private_files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace corvane::platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// The '\r' is stripped only at the back, which is where PhysicalLines leaves it in a text with
// "\r\n" line ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The text as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16LE converted.
std::string Decode(std::string_view raw) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::u16string wide;
        // Low byte first: the bytes 41 00 give 0x0041. The casts to unsigned char keep a byte
        // above 0x7F from being sign-extended into the high half. An odd last byte is ignored.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                                 (static_cast<unsigned char>(raw[i + 1]) << 8)));
        }
        return Utf16ToUtf8(wide);
    }
    // The mark has to go, since LoadRegText compares the first line with the header exactly.
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    return std::string(raw);
}

// Callers rely on this not returning: ReadSection, for one, dereferences the parsed root right
// after the check that calls it.
[[noreturn]] void Fail(int lineNumber, std::string_view why) {
    throw RegistryError("Registry file, line " + std::to_string(lineNumber) + ": " +
                        std::string(why));
}

// Reads a quoted text at the start of `s` (after the opening quote has been
// checked); returns the text and leaves `s` after the closing quote.
std::string ReadQuoted(std::string_view& s, int lineNumber) {
    std::string out;
    // Starts at 1 to step over the opening quote, which the caller has checked.
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') break;
        // Taking the escaped character here keeps \" from ending the text: a\"b is read as a"b. A
        // backslash that is the last character of `s` is an ordinary one, and the missing quote is
        // then reported below.
        if (c == '\\' && i + 1 < s.size()) {
            const char next = s[++i];
            if (next == '\\' || next == '"') {
                out.push_back(next);
            } else {  // not an escape the editor writes: keep it as it is
                out.push_back('\\');
                out.push_back(next);
            }
        } else {
            out.push_back(c);
        }
    }
    if (i >= s.size()) Fail(lineNumber, "text without closing quote");
    s.remove_prefix(i + 1);
    return out;
}

// Turns a list such as "01,2,ff" into the bytes 1, 2 and 255. Commas and blanks separate in runs
// of any length, so a trailing comma is accepted, and an empty list gives no bytes.
std::vector<std::uint8_t> ReadHexBytes(std::string_view s, int lineNumber) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        std::size_t end = i;
        while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
        // One or two digits make a byte; this also bounds what stoul is given.
        if (end == i || end - i > 2) Fail(lineNumber, "bad hex byte");
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(s.substr(i, end - i)), nullptr, 16)));
        i = end;
        // Catches a byte that runs into something else, as in "0g", where the digit scan stops
        // after the 0.
        if (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') Fail(lineNumber, "bad hex list");
    }
    return bytes;
}

// The text's lines without their '\n' (a '\r' before it stays).
std::vector<std::string> PhysicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final '\n' yields no extra empty line, so writing each line back with "\n" restores the
    // text. A last line without '\n' gains one that way.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A line as the reader sees it: trimmed, a value's continuation lines (after
// a trailing backslash) joined to it.
struct LogicalLine {
    std::size_t first = 0;  // physical lines first..last
    std::size_t last = 0;
    int number = 0;  // of the first, counted from 1
    std::string text;
    bool open = false;  // its last line ends in a backslash and the text ends there
};

// Each result keeps the range of physical lines it came from, which lets SetValueInRegText replace
// a value that spans several of them.
std::vector<LogicalLine> LogicalLines(const std::vector<std::string>& physical) {
    std::vector<LogicalLine> lines;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        LogicalLine logical{i, i, static_cast<int>(i) + 1, std::string(Trim(physical[i]))};
        std::string& line = logical.text;
        // The test runs again on the joined text, so any number of continued lines are collected:
        // "hex:01,\" followed by "  02" becomes "hex:01,02". Key lines and comments are left out
        // because a backslash at their end does not continue them.
        while (!line.empty() && line.back() == '\\' && line.front() != '[' && line.front() != ';') {
            line.pop_back();
            if (logical.last + 1 >= physical.size()) {
                logical.open = true;
                break;
            }
            line += Trim(physical[++logical.last]);
        }
        // Skips the lines just joined, so that they are not read again as lines of their own.
        i = logical.last;
        lines.push_back(std::move(logical));
    }
    return lines;
}

// A value left continued at the text's end would take the first line added
// below it as its own. An empty line closes it: joined to the value it adds
// nothing, so the text reads as before, and what is added goes after it.
void CloseOpenContinuation(std::vector<std::string>& lines, std::vector<LogicalLine>& logical,
                           const std::string& newline) {
    if (logical.empty() || !logical.back().open) return;
    lines.push_back(newline);
    // The added line has to belong to the value's range; otherwise an insertion after the value
    // would land between the backslash and the line that closes it.
    logical.back().last = lines.size() - 1;
    logical.back().open = false;
}

struct Section {
    RegRoot root = RegRoot::CurrentUser;
    std::string key;
    bool remove = false;  // [-key]
};

// Splits "[HKEY_CURRENT_USER\Software\X]" at the first backslash into the root and the key
// "Software\X". A line naming only a root gives an empty key. The line must not be empty and must
// start with '['.
Section ReadSection(std::string_view line, int lineNumber) {
    if (line.back() != ']') Fail(lineNumber, "key line without ']'");
    std::string_view full = line.substr(1, line.size() - 2);
    Section section;
    section.remove = !full.empty() && full.front() == '-';
    if (section.remove) full.remove_prefix(1);
    const std::size_t slash = full.find('\\');
    const auto parsedRoot = RegRootFromName(full.substr(0, slash));
    if (!parsedRoot) Fail(lineNumber, "unknown root");
    section.root = *parsedRoot;
    section.key = slash == std::string_view::npos ? std::string() : std::string(full.substr(slash + 1));
    return section;
}

// The name of a value line; leaves `rest` after the '=' and the blanks after it.
std::string ReadValueName(std::string_view& rest, int lineNumber) {
    std::string name;
    if (rest.front() == '@') {
        rest.remove_prefix(1);
    } else if (rest.front() == '"') {
        // Reading up to the closing quote before looking for '=' allows a name to contain '='
        // itself.
        name = ReadQuoted(rest, lineNumber);
    } else {
        Fail(lineNumber, "value line without a name");
    }
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') Fail(lineNumber, "value without '='");
    rest = Trim(rest.substr(1));
    return name;
}

// A key path compared as the registry compares it: components, ASCII case ignored.
std::string FoldedKey(std::string_view key) {
    std::string folded;
    for (const std::string& part : SplitRegPath(key)) {
        if (!folded.empty()) folded.push_back('\\');
        folded += part;
    }
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Value names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The inverse of ReadQuoted for backslashes and quotes. Line breaks are not escaped, so ValueLine
// must keep them out of quoted texts.
std::string EscapeText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string NameField(const std::string& name) {
    return name.empty() ? "@" : "\"" + EscapeText(name) + "\"";
}

// hex data as the editor writes it: lines of at most 80 characters, each
// continued with a backslash and the next indented by two blanks.
std::string HexField(std::string prefix, const std::vector<std::uint8_t>& bytes) {
    std::string out = prefix;
    std::size_t lineLength = out.size();
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
        lineLength += 2;
        // A break is made only when another byte follows, so the last line never ends in a
        // backslash and never draws in the line below it.
        if (i + 1 < bytes.size()) {
            out.push_back(',');
            ++lineLength;
            // A byte and its comma take three characters. After "hex:" the count reaches 76 with
            // the 24th byte (4 + 24 * 3); on an indented line it reaches 77 with the 25th (2 + 25
            // * 3).
            if (lineLength >= 76) {
                out += "\\\n  ";
                lineLength = 2;
            }
        }
    }
    return out;
}

// One value's line (hex data continued on further lines) without its line end.
std::string ValueLine(const std::string& name, const RegValue& value) {
    std::string out = NameField(name) + "=";
    if (value.Is(RegType::Sz) && value.AsString() && value.AsString()->find_first_of("\r\n") == std::string::npos &&
        value == RegValue::String(*value.AsString())) {
        // Only a text of one line that reads back the same is written as
        // "text"; any other goes as hex(1).
        out += "\"" + EscapeText(*value.AsString()) + "\"";
    } else if (value.Is(RegType::Dword) && value.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(*value.AsDword()));
        out += buf;
    } else if (value.Is(RegType::Binary)) {
        out += HexField("hex:", value.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.type));
        out += HexField(buf, value.data);
    }
    return out;
}

}  // namespace

// Applies the lines in file order, so a later line overrides an earlier one for the same value. A
// line that cannot be read throws after the earlier ones have been applied; a caller that needs
// all or nothing must load into a scratch registry, as Refresh does.
void LoadRegText(std::string_view rawText, InMemoryRegistry& into) {
    const std::string text = Decode(rawText);
    bool headerSeen = false;
    bool haveKey = false;
    RegRoot root = RegRoot::CurrentUser;
    std::string keyPath;

    // Each LogicalLine owns its text, so the temporary list of physical lines may end before the
    // loop starts.
    for (const LogicalLine& logical : LogicalLines(PhysicalLines(text))) {
        const std::string& line = logical.text;
        const int lineNumber = logical.number;
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != kHeader5 && line != kHeader4) Fail(lineNumber, "not a registry file");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            const Section section = ReadSection(line, lineNumber);
            root = section.root;
            keyPath = section.key;
            if (section.remove) {
                into.DeleteKey(root, keyPath);
                // After a deletion there is no current key: a value line directly below it is an
                // error until another key line comes.
                haveKey = false;
            } else {
                // The key has to exist before its values arrive, since
                // InMemoryRegistry::WriteValue throws for a missing one. It also makes a key
                // without values exist.
                into.CreateKey(root, keyPath);
                haveKey = true;
            }
            continue;
        }
        if (!haveKey) Fail(lineNumber, "value outside a key");

        std::string_view rest = line;
        const std::string name = ReadValueName(rest, lineNumber);

        if (rest == "-") {
            into.DeleteValue(root, keyPath, name);
        } else if (!rest.empty() && rest.front() == '"') {
            const std::string value = ReadQuoted(rest, lineNumber);
            // Nothing may follow the closing quote except blanks, not even a ';' comment.
            if (!Trim(rest).empty()) Fail(lineNumber, "text after a quoted value");
            into.WriteValue(root, keyPath, name, RegValue::String(value));
        } else if (rest.substr(0, 6) == "dword:") {
            const std::string digits(Trim(rest.substr(6)));
            // At most eight digits, so the number fits in 32 bits and stoul cannot overflow. Fewer
            // are accepted: "dword:3" gives 3.
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                Fail(lineNumber, "bad dword");
            }
            into.WriteValue(root, keyPath, name,
                            RegValue::Dword(static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16))));
        } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
            std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
            std::size_t colon = 3;
            // For "hex(7):61,00" the ')' is at 5, the type text is "7" and the colon is at 6, so
            // the data starts at 7. Plain "hex:" has its colon at 3 and stays Binary.
            if (rest[3] == '(') {
                const std::size_t close = rest.find(')');
                if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
                    Fail(lineNumber, "bad hex type");
                }
                const std::string t(rest.substr(4, close - 4));
                // A type is 32 bits: more digits are no type (and must not
                // reach stoul, whose out_of_range nobody reading a file expects).
                if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    Fail(lineNumber, "bad hex type");
                }
                type = static_cast<std::uint32_t>(std::stoul(t, nullptr, 16));
                colon = close + 1;
            }
            RegValue value;
            value.type = type;
            value.data = ReadHexBytes(rest.substr(colon + 1), lineNumber);
            into.WriteValue(root, keyPath, name, value);
        } else {
            Fail(lineNumber, "unknown value format");
        }
    }
    // Reached by an empty text or one with only blank lines and comments, so such a file counts as
    // unreadable rather than as an empty root.
    if (!headerSeen) throw RegistryError("Registry file without header");
}

// Builds the text anew from the keys, so comments and other roots of an earlier text are not in
// it; the edit functions below are the ones that keep them.
std::string SaveRegText(const InMemoryRegistry& from, RegRoot root) {
    std::string out(kHeader5);
    out += "\n\n";
    for (const InMemoryRegistry::Key* key : from.Keys(root)) {
        out += "[" + std::string(RegRootName(root)) + "\\" + key->path + "]\n";
        for (const auto& [name, value] : key->values) out += ValueLine(name, value) + "\n";
        out += "\n";
    }
    return out;
}

// Finds the place to edit by following the text as LoadRegText would, then changes only the
// physical lines concerned. The aim is that loading the result gives the new value, whatever
// earlier sections or deletions say.
std::string SetValueInRegText(std::string_view text, RegRoot root, std::string_view key, std::string_view name,
                              const RegValue& value) {
    std::vector<std::string> lines = PhysicalLines(text);
    // PhysicalLines leaves the '\r' on each line, so added lines need their own to match. One
    // "\r\n" anywhere in the text is enough to choose it.
    const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r" : "";
    const std::string wanted = FoldedKey(key);
    const auto covers = [&](const Section& s) {
        const std::string removed = FoldedKey(s.key);
        // The backslash after the removed key makes the prefix end at a component: removing "soft"
        // covers "soft\x" but not "software".
        return s.root == root && (wanted == removed || wanted.rfind(removed + "\\", 0) == 0);
    };
    // The key's last section that nothing removes further down, and within
    // it the value's last line and the last line of any value.
    std::optional<std::size_t> section;
    std::optional<std::size_t> valueLine;
    std::optional<std::size_t> lastValue;
    std::string existingName;
    bool inSection = false;
    bool headerSeen = false;
    std::vector<LogicalLine> logical = LogicalLines(lines);
    CloseOpenContinuation(lines, logical, newline);
    for (std::size_t i = 0; i < logical.size(); ++i) {
        const std::string& line = logical[i].text;
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            const Section s = ReadSection(line, logical[i].number);
            inSection = !s.remove && s.root == root && FoldedKey(s.key) == wanted;
            if (inSection) {
                section = i;
                // A value found in an earlier section no longer counts, because this later section
                // is applied after it on loading.
                valueLine.reset();
                lastValue.reset();
            } else if (s.remove && covers(s)) {
                // Everything found so far is deleted by this line on loading, so an edit up there
                // would be lost. Unless the key gets another section further down, a new one is
                // added at the end.
                section.reset();
            }
            continue;
        }
        if (!inSection) continue;
        std::string_view rest = line;
        const std::string valueName = ReadValueName(rest, logical[i].number);
        lastValue = i;
        if (SameName(valueName, name)) {
            // The last match wins, as it does on loading. A "name"=- line matches too and is
            // replaced, so it cannot delete the value just set.
            valueLine = i;
            existingName = valueName;
        }
    }
    if (section && valueLine) {
        // The value's line takes the new value, under the name as the file spells it.
        const LogicalLine& old = logical[*valueLine];
        // `old` refers to the logical list, not to `lines`, so it stays valid after the erase. A
        // value on indexes 5 to 7 loses all three lines, and the new one goes in at 5.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(old.first),
                    lines.begin() + static_cast<std::ptrdiff_t>(old.last) + 1);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(old.first), ValueLine(existingName, value) + newline);
    } else if (section) {
        // In a section without values the new line goes directly below the key line. Comments and
        // blank lines after the last value stay below the insertion.
        const std::size_t after = (lastValue ? logical[*lastValue].last : logical[*section].last) + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), ValueLine(std::string(name), value) + newline);
    } else {
        if (lines.empty()) lines.push_back(std::string(kHeader5) + newline);
        // Puts one blank line before the new section unless the text already ends in one.
        if (!Trim(lines.back()).empty()) lines.push_back(newline);
        lines.push_back("[" + std::string(RegRootName(root)) + "\\" + std::string(key) + "]" + newline);
        lines.push_back(ValueLine(std::string(name), value) + newline);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Does not look for an existing section; FileRegistry::CreateKey calls it only for a key that does
// not exist. At the end of the text the section comes after any [-key] line, which therefore
// cannot remove it.
std::string AddKeyToRegText(std::string_view text, RegRoot root, std::string_view key) {
    std::vector<std::string> lines = PhysicalLines(text);
    const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r" : "";
    if (lines.empty()) lines.push_back(std::string(kHeader5) + newline);
    // The blank line also closes a last value that ends in a backslash, which would otherwise take
    // the key line as its continuation.
    if (!Trim(lines.back()).empty()) lines.push_back(newline);
    lines.push_back("[" + std::string(RegRootName(root)) + "\\" + std::string(key) + "]" + newline);
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Reads no file: loaded_ starts out false, so the first call for a root loads it through Refresh.
FileRegistry::FileRegistry(std::array<std::filesystem::path, kRegRootCount> files)
    : files_(std::move(files)) {}

std::array<std::filesystem::path, kRegRootCount> FileRegistry::DefaultFiles() {
    std::array<std::filesystem::path, kRegRootCount> files;
    const char* dir = std::getenv("CORVANE_REGISTRY_DIR");
    for (int i = 0; i < kRegRootCount; ++i) {
        const std::string fileName = std::string(RegRootName(static_cast<RegRoot>(i))) + ".reg";
        if (dir != nullptr && dir[0] != '\0') {
            files[static_cast<std::size_t>(i)] = std::filesystem::path(dir) / fileName;
            continue;
        }
        if (static_cast<RegRoot>(i) == RegRoot::CurrentUser) {
            std::filesystem::path config;
            // A relative XDG_CONFIG_HOME is ignored and HOME tried instead. If neither can be used
            // the path stays empty, which leaves this root empty and makes every save of it fail.
            if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
                config = xdg;
            } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
                config = std::filesystem::path(home) / ".config";
            }
            if (!config.empty()) files[static_cast<std::size_t>(i)] = config / "corvane" / "registry" / fileName;
        } else {
            files[static_cast<std::size_t>(i)] = std::filesystem::path("/etc/corvane/registry") / fileName;
        }
    }
    return files;
}

void FileRegistry::Refresh(RegRoot root) {
    const auto index = static_cast<std::size_t>(root);
    const std::filesystem::path& file = files_[index];
    std::error_code ec;
    // The time is taken before the file is read, so a change made during the reading shows as a
    // different time on the next call.
    const auto time = file.empty() ? std::filesystem::file_time_type{}
                                   : std::filesystem::last_write_time(file, ec);
    // A missing file is remembered by the default time, so a file still missing causes no reload
    // and one that appears or vanishes does. Any difference counts, an older time included.
    if (loaded_[index] && (ec ? loadedTime_[index] == std::filesystem::file_time_type{}
                              : time == loadedTime_[index])) {
        return;
    }
    contents_.Clear(root);
    text_[index].clear();
    // Set before parsing, so a file that cannot be parsed is not tried again until its time
    // changes.
    loaded_[index] = true;
    unreadable_[index] = false;
    loadedTime_[index] = ec ? std::filesystem::file_time_type{} : time;
    if (file.empty() || ec) return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed aside so that a bad line leaves nothing half loaded in contents_, and so that keys of
    // other roots in the same file can be left out.
    InMemoryRegistry parsed;
    try {
        LoadRegText(text.str(), parsed);
    } catch (const RegistryError&) {
        // A file that exists but cannot be opened ends up here too: its text is empty and so has
        // no header.
        unreadable_[index] = true;  // read as empty, and never overwritten
        return;
    }
    // Holds the decoded form, so a UTF-16 file is written back as UTF-8 on the next save.
    text_[index] = Decode(text.str());
    for (const InMemoryRegistry::Key* key : parsed.Keys(root)) {
        contents_.CreateKey(root, key->path);
        for (const auto& [name, value] : key->values) contents_.WriteValue(root, key->path, name, value);
    }
}

bool FileRegistry::Save(RegRoot root) {
    const auto index = static_cast<std::size_t>(root);
    const std::filesystem::path& file = files_[index];
    if (file.empty() || unreadable_[index]) return false;
    std::error_code ec;
    // The user's own settings (remembered contact data among them) are the
    // user's alone; the machine's are for every user to read.
    const bool own = root == RegRoot::CurrentUser;
    if (own) {
        CreatePrivateFolders(file.parent_path().string());
    } else {
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    const std::string& text = text_[index];
    if (!ReplaceFileContents(file.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, nullptr,
                             own ? 0600 : 0644)) {
        return false;
    }
    // Records the time of our own write, so that the next Refresh does not read the file again
    // because of it.
    loadedTime_[index] = std::filesystem::last_write_time(file, ec);
    return true;
}

bool FileRegistry::KeyExists(RegRoot root, std::string_view key) {
    Refresh(root);
    return contents_.KeyExists(root, key);
}

// A key that exists already is reported as success without touching the file.
bool FileRegistry::CreateKey(RegRoot root, std::string_view key) {
    Refresh(root);
    if (contents_.KeyExists(root, key)) return true;
    contents_.CreateKey(root, key);
    const auto index = static_cast<std::size_t>(root);
    if (!unreadable_[index]) text_[index] = AddKeyToRegText(text_[index], root, key);
    if (Save(root)) return true;
    loaded_[static_cast<std::size_t>(root)] = false;  // forget what could not be kept
    return false;
}

std::optional<RegValue> FileRegistry::ReadValue(RegRoot root, std::string_view key,
                                                std::string_view name) {
    Refresh(root);
    return contents_.ReadValue(root, key, name);
}

void FileRegistry::WriteValue(RegRoot root, std::string_view key, std::string_view name,
                              const RegValue& value) {
    Refresh(root);
    // Throws when the key does not exist, before the text or the file is changed; callers create
    // the key first.
    contents_.WriteValue(root, key, name, value);
    const auto index = static_cast<std::size_t>(root);
    if (!unreadable_[index]) text_[index] = SetValueInRegText(text_[index], root, key, name, value);
    if (!Save(root)) {
        // Memory already holds the value that the file lacks; clearing the flag makes the next
        // Refresh drop it and load what is really stored.
        loaded_[static_cast<std::size_t>(root)] = false;
        throw RegistryError("Unable to write the registry file " +
                            files_[static_cast<std::size_t>(root)].string());
    }
}

}  // namespace corvane::platform
