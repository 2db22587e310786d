// Metrics in Prometheus's text exposition format (version 0.0.4), written by
// hand: families of samples, each family with its HELP and TYPE lines. Label
// values come from devices and files (a converter's name may hold quotes,
// backslashes, line ends or control characters) and are escaped here, so
// that no value can end a label, a line or the exposition early.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::ops::metrics {

// The content type of the exposition, for an HTTP reply.
inline constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format takes it between double quotes: a backslash
// as \\, a double quote as \" and a line feed as \n; bytes that are no UTF-8
// become U+FFFD (Prometheus refuses a whole scrape over one such byte). Other
// characters, control characters among them, stay as they are.
std::string EscapeLabelValue(std::string_view value);

// A HELP text: a backslash as \\ and a line feed as \n.
std::string EscapeHelp(std::string_view text);

// A sample value: integers without a fraction, others as the shortest
// decimal that reads back the same; NaN, +Inf and -Inf as the format spells them.
std::string ValueText(double value);

using Labels = std::vector<std::pair<std::string, std::string>>;  // name, value (unescaped)

struct Sample {
    Labels labels;
    double value = 0;
};

enum class Type { kGauge, kCounter };

struct Family {
    std::string name;  // [a-zA-Z_:][a-zA-Z0-9_:]*, as the program names it
    std::string help;
    Type type = Type::kGauge;
    std::vector<Sample> samples;  // none: the HELP and TYPE lines alone
};

// Every family in order: "# HELP", "# TYPE", then one line per sample, each
// line ending in a line feed.
std::string Exposition(const std::vector<Family>& families);

}  // namespace corvane::ops::metrics
