/*
 * Converts registry values between C++ types and the raw bytes the registry keeps, and parses root
 * names and key paths. Texts pass through two steps: UTF-8 to UTF-16 and then to little-endian
 * bytes when a value is built, and the reverse when it is read. The readers check the type tag
 * first and return nothing on a mismatch. Nothing here touches a registry or keeps state between
 * calls.
 */
#include "platform/registry/registry.h"

#include <array>
#include <cstring>

namespace corvane::platform {
namespace {

// Indexed by RegRoot in both directions, so the order must stay that of the enum.
constexpr std::array<std::string_view, kRegRootCount> kRootNames = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",  "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

// Folds only a to z by subtracting 32 ('a' 97 becomes 'A' 65), independent of the locale; bytes
// outside ASCII must match exactly.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// Takes two bytes at a time, low byte first; an odd last byte is dropped, so 5 bytes give 2 units.
// Writing the test as i + 1 < size also keeps empty data from wrapping below zero.
std::u16string FromUtf16Le(const std::vector<std::uint8_t>& data) {
    std::u16string out;
    out.reserve(data.size() / 2);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return out;
}

}  // namespace

std::string_view RegRootName(RegRoot root) { return kRootNames[static_cast<std::size_t>(root)]; }

// Matches the whole name, never a prefix. Four of the roots also have a short form; an empty or
// unknown name gives nothing.
std::optional<RegRoot> RegRootFromName(std::string_view name) {
    for (std::size_t i = 0; i < kRootNames.size(); ++i) {
        if (SameAscii(name, kRootNames[i])) return static_cast<RegRoot>(i);
    }
    if (SameAscii(name, "HKCR")) return RegRoot::ClassesRoot;
    if (SameAscii(name, "HKCU")) return RegRoot::CurrentUser;
    if (SameAscii(name, "HKLM")) return RegRoot::LocalMachine;
    if (SameAscii(name, "HKU")) return RegRoot::Users;
    return std::nullopt;
}

std::vector<std::string> SplitRegPath(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Only non-empty pieces are kept: "\A\\B\" gives "A" and "B". With <=, start may equal the
    // size after a trailing backslash; that last round finds an empty piece and ends the loop.
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) parts.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Decodes one sequence per round. The lead byte gives the number of continuation bytes, each
// adding 6 bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        std::uint32_t cp = 0xFFFD;
        std::size_t extra = 0;
        if (lead < 0x80) { cp = lead; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1Fu; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0Fu; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07u; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        bool ok = true;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (byte(i + k) & 0x3Fu);
        }
        // Smallest code point allowed for each count of continuation bytes. It rejects overlong
        // forms: C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are rejected
        // as well.
        static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            // Skips only the lead byte, so decoding resumes at the very next one and a valid
            // character after a broken sequence survives. C0 80 therefore gives two U+FFFD.
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            // Splits the 20 bits left into a surrogate pair: 0x1F600 becomes 0xF600, then D83D and
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 joins to 0x1F600,
        // written below as F0 9F 98 80. An unpaired surrogate becomes U+FFFD, and the unit after
        // it is read on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

RegValue RegValue::Dword(std::uint32_t value) {
    RegValue v;
    v.type = static_cast<std::uint32_t>(RegType::Dword);
    // Low byte first whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return v;
}

RegValue RegValue::String(std::string_view utf8) { return WideString(Utf8ToUtf16(utf8)); }

RegValue RegValue::WideString(std::u16string_view text) {
    RegValue v;
    v.type = static_cast<std::uint32_t>(RegType::Sz);
    AppendUtf16Le(v.data, text);
    // The explicit length 1 is needed: built from the literal alone, the view would stop at the
    // zero and append nothing.
    AppendUtf16Le(v.data, std::u16string_view(u"\0", 1));
    return v;
}

RegValue RegValue::Binary(std::vector<std::uint8_t> bytes) {
    RegValue v;
    v.type = static_cast<std::uint32_t>(RegType::Binary);
    v.data = std::move(bytes);
    return v;
}

// Each line gets its own zero and one more ends the list: "a" and "b" take 10 bytes, an empty list
// 2. An empty line looks like that end, so AsMultiString stops there.
RegValue RegValue::MultiString(const std::vector<std::string>& utf8Lines) {
    RegValue v;
    v.type = static_cast<std::uint32_t>(RegType::MultiSz);
    for (const std::string& line : utf8Lines) {
        AppendUtf16Le(v.data, Utf8ToUtf16(line));
        AppendUtf16Le(v.data, std::u16string_view(u"\0", 1));
    }
    AppendUtf16Le(v.data, std::u16string_view(u"\0", 1));
    return v;
}

std::optional<std::uint32_t> RegValue::AsDword() const {
    if (!Is(RegType::Dword) || data.size() < 4) return std::nullopt;
    // Bytes past the fourth are ignored. The top byte is widened to unsigned before its shift,
    // because a value of 0x80 or more would otherwise reach the sign bit of int.
    return static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) |
           (static_cast<std::uint32_t>(data[3]) << 24);
}

// Both text types read alike; variables in an ExpandSz text are returned unexpanded.
std::optional<std::u16string> RegValue::AsWideString() const {
    if (!Is(RegType::Sz) && !Is(RegType::ExpandSz)) return std::nullopt;
    std::u16string text = FromUtf16Le(data);
    // The stored text ends at its first zero (a value written without one is
    // taken whole).
    if (const auto zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
    return text;
}

std::optional<std::string> RegValue::AsString() const {
    auto wide = AsWideString();
    if (!wide) return std::nullopt;
    return Utf16ToUtf8(*wide);
}

std::optional<std::vector<std::string>> RegValue::AsMultiString() const {
    if (!Is(RegType::MultiSz)) return std::nullopt;
    const std::u16string all = FromUtf16Le(data);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(u'\0', start);
        // A last entry without its zero is taken up to the end of the data.
        if (end == std::u16string::npos) end = all.size();
        if (end == start) break;  // the empty entry that ends the list
        lines.push_back(Utf16ToUtf8(std::u16string_view(all).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace corvane::platform
