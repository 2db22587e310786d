// The exposition written by hand: label values from devices (names with
// quotes, backslashes, line ends, control characters, bytes that are no
// UTF-8) escaped as the text format wants them, numbers as Prometheus reads
// them, and whole families laid out line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ops/metrics.h"

namespace corvane::ops::metrics {
namespace {

TEST(Metrics, LabelValuesAreEscapedAsTheTextFormatSays) {
    const struct {
        std::string value;
        std::string escaped;
    } cases[] = {
        {"Boiler room", "Boiler room"},
        {R"(Pump "A")", R"(Pump \"A\")"},
        {R"(C:\site\1)", R"(C:\\site\\1)"},
        {"line 1\nline 2", R"(line 1\nline 2)"},
        {"ends in a backslash\\", R"(ends in a backslash\\)"},
        {"\\\"\n", R"(\\\"\n)"},
        {"tab\tcarriage\rbell\x07", "tab\tcarriage\rbell\x07"},    // other control characters stay
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 stays
        {"Caf\xE9", "Caf\xEF\xBF\xBD"},                            // a Windows-1252 byte is no UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong slash
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},          // a sequence cut short
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.value), c.escaped) << c.value;
}

TEST(Metrics, HelpTextsEscapeBackslashesAndLineEndsOnly) {
    EXPECT_EQ(EscapeHelp("a \"quoted\" C:\\path\nand more"), "a \"quoted\" C:\\\\path\\nand more");
}

TEST(Metrics, ValuesAreWrittenAsPrometheusReadsThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-3, "-3"},
        {0.25, "0.25"},
        {1765982400.125, "1765982400.125"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueText(c.value), c.text) << c.text;
}

TEST(Metrics, FamiliesAreWrittenWithHelpTypeAndOneLinePerSample) {
    const std::vector<Family> families = {
        {"corvane_converter_up",
         "Whether it answered",
         Type::kGauge,
         {{{{"mac", "00:1A:2B:01:00:10"}, {"name", "Pump \"A\"\n}"}}, 1}, {{{"mac", "00:1A:2B:01:00:11"}}, 0}}},
        {"corvane_converter_setting_drift", "Drifted settings\\", Type::kGauge, {}},
        {"corvane_scan_errors_total", "Errors", Type::kCounter, {{{}, 7}}},
    };
    EXPECT_EQ(Exposition(families),
              "# HELP corvane_converter_up Whether it answered\n"
              "# TYPE corvane_converter_up gauge\n"
              "corvane_converter_up{mac=\"00:1A:2B:01:00:10\",name=\"Pump \\\"A\\\"\\n}\"} 1\n"
              "corvane_converter_up{mac=\"00:1A:2B:01:00:11\"} 0\n"
              "# HELP corvane_converter_setting_drift Drifted settings\\\\\n"
              "# TYPE corvane_converter_setting_drift gauge\n"
              "# HELP corvane_scan_errors_total Errors\n"
              "# TYPE corvane_scan_errors_total counter\n"
              "corvane_scan_errors_total 7\n");
}

}  // namespace
}  // namespace corvane::ops::metrics
