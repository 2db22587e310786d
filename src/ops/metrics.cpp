/*
 * Builds the exposition text by appending to one string. Exposition writes a family's header lines
 * and passes its samples to AppendLine, which escapes the label values and formats the number.
 * Family and label names are written unchecked, so they must already be valid.
 */
#include "ops/metrics.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace corvane::ops::metrics {
namespace {

// The length of the UTF-8 sequence at `at` (1 to 4), or 0 when the bytes
// there are none: a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF or a sequence cut short.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t low = 0;  // the smallest code point of that length
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For E2 82
    // AC that is 0x2, then 0x82, then 0x20AC, the euro sign.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms fall below `low`: E0 80 80 decodes to 0, less than 0x800.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendLine(std::string& out, const std::string& name, const Sample& sample) {
    out += name;
    if (!sample.labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < sample.labels.size(); ++i) {
            if (i > 0) out += ',';
            out += sample.labels[i].first;
            out += "=\"";
            out += EscapeLabelValue(sample.labels[i].second);
            out += '"';
        }
        out += '}';
    }
    out += ' ';
    out += ValueText(sample.value);
    out += '\n';
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t length = Utf8Length(value, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD in place of the byte
            // Moves on by one byte only, so that what follows a broken sequence is kept: E2 41
            // becomes U+FFFD and "A".
            ++at;
            continue;
        }
        // One byte is enough to test, as the characters to escape are ASCII and a longer sequence
        // never begins with one.
        const char c = value[at];
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out.append(value.substr(at, length));
        at += length;
    }
    return out;
}

std::string EscapeHelp(std::string_view text) {
    std::string out;
    // Double quotes stay as they are, because a HELP text is not quoted.
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string ValueText(double value) {
    // Handled first, since to_chars spells these values "nan" and "inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere; 1.0 becomes "1" and
    // 0.5 "0.5".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "NaN";
    return std::string(text, end);
}

std::string Exposition(const std::vector<Family>& families) {
    std::string out;
    for (const Family& family : families) {
        out += "# HELP " + family.name + ' ' + EscapeHelp(family.help) + '\n';
        out += "# TYPE " + family.name + (family.type == Type::kCounter ? " counter\n" : " gauge\n");
        for (const Sample& sample : family.samples) AppendLine(out, family.name, sample);
    }
    return out;
}

}  // namespace corvane::ops::metrics
