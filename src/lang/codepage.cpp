/*
 * Converts between Windows-1252 bytes and UTF-8 through one table, which covers the 32 bytes where
 * the encoding departs from the Unicode numbers. Cp1252ToUtf8 indexes that table by byte, and
 * Utf8ToCp1252 searches it backwards by code point. Utf8ToCp1252 and IsUtf8 both walk their text
 * with NextCodePoint, so they agree on what valid UTF-8 is.
 */
#include "lang/codepage.h"

#include <cstdint>

namespace corvane::lang {
namespace {

// Code points of the bytes 0x80 to 0x9F; the undefined ones map to themselves.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes three bytes at most, which is enough for its caller: no Windows-1252 byte maps above
// 0xFFFF. U+20AC becomes E2 82 AC. A larger code point would need a fourth branch.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `pos`; nothing when it is malformed.
std::optional<std::uint32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
    // The caller must ensure that pos is inside the text, because the lead byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    int extra;
    std::uint32_t cp;
    if (lead < 0x80) { extra = 0; cp = lead; }
    else if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
    else return std::nullopt;
    // The bytes left include the lead, so there must be more of them than extra; a sequence cut
    // off by the end of the text is refused before it is read.
    if (text.size() - pos <= static_cast<std::size_t>(extra)) return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const std::uint8_t b = byte(pos + static_cast<std::size_t>(i));
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 80 decodes to 0, below the 0x80 that
    // two bytes must reach. Surrogates and numbers above 0x10FFFF are refused too.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // The position moves only on success, so a caller that carried on after a failure would loop
    // forever on the same byte; both callers return at once.
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        // Bytes outside 0x80 to 0x9F equal their code points, so 0xE9 goes through as U+00E9.
        AppendUtf8(out, (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b);
    }
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = NextCodePoint(text, pos);
        if (!cp) return std::nullopt;
        // Code points 0x80 to 0x9F are left to the table search: U+0081 finds itself there, but
        // U+0080 has no entry and makes the conversion fail.
        if (*cp < 0x80 || (*cp >= 0xA0 && *cp <= 0xFF)) {
            out.push_back(static_cast<char>(*cp));
            continue;
        }
        bool found = false;
        for (int i = 0; i < 32; ++i) {
            if (kHighControls[i] == *cp) {
                // The table index is the byte less 0x80, so U+20AC, at index 0, becomes the byte
                // 0x80.
                out.push_back(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    // The loop has no step of its own because NextCodePoint advances pos. An empty text counts as
    // valid.
    for (std::size_t pos = 0; pos < text.size();) {
        if (!NextCodePoint(text, pos)) return false;
    }
    return true;
}

}  // namespace corvane::lang
