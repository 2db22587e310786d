// The command line's data formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ops/output.h"

namespace corvane::ops {
namespace {

std::vector<Record> Sample() {
    Record first = {{"mac", "00:1A"}, {"name", "Ação, \"A\""}, {"filter", {{"enabled", true}, {"start", "1.2.3.4"}}},
                    {"baud", nullptr}, {"also", {"10.0.0.1", "10.0.0.2"}}};
    Record second = {{"mac", "00:1B"}, {"name", "tab\there"}, {"filter", {{"enabled", false}, {"start", ""}}},
                     {"baud", 9600}, {"also", Record::array()}};
    return {first, second};
}

std::string Written(Format format, const std::vector<std::string>& headers = {}) {
    std::ostringstream out;
    WriteRecords(out, format, Sample(), {}, headers);
    return out.str();
}

TEST(Output, FlatFormatsCarryTheFlattenedKeys) {
    EXPECT_EQ(Written(Format::kCsv),
              "mac,name,filter_enabled,filter_start,baud,also\r\n"
              "00:1A,\"Ação, \"\"A\"\"\",true,1.2.3.4,,10.0.0.1 10.0.0.2\r\n"
              "00:1B,\"tab\there\",false,,9600,\r\n");  // quoted: a spreadsheet may split at tabs
    EXPECT_EQ(Written(Format::kTsv),
              "mac\tname\tfilter_enabled\tfilter_start\tbaud\talso\n"
              "00:1A\tAção, \"A\"\ttrue\t1.2.3.4\t\t10.0.0.1 10.0.0.2\n"
              "00:1B\ttab\\there\tfalse\t\t9600\t\n");
}

// A device's name may hold anything: on a terminal or in a TSV file its
// control characters are shown escaped (none clears the screen, changes the
// title or splits a row); in CSV a cell a spreadsheet would run as a formula
// is kept as text by an apostrophe.
TEST(Output, ControlCharactersAreShownEscapedAndFormulasStayText) {
    const std::vector<Record> records = {
        {{"name", "\x1B]0;owned\x07 \x1B[2J"}}, {{"name", "two\nlines\r"}}, {{"name", "C1 \xC2\x9B here"}},
        {{"name", "=cmd|' /C calc'!A0"}},       {{"name", "@SUM(1+1)"}},    {{"name", "-1+1"}}};
    for (const Format format : {Format::kTable, Format::kTsv}) {
        std::ostringstream out;
        WriteRecords(out, format, records, {"name"});
        const std::string text = out.str();
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_NE(text.find("\\x1B]0;owned\\x07 \\x1B[2J"), std::string::npos) << text;
        EXPECT_NE(text.find("two\\nlines\\r"), std::string::npos) << text;
        EXPECT_NE(text.find("C1 \\u009B here"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << "a header and six rows";
    }
    std::ostringstream csv;
    WriteRecords(csv, Format::kCsv, records, {"name"});
    EXPECT_NE(csv.str().find("\r\n'=cmd|' /C calc'!A0\r\n'@SUM(1+1)\r\n'-1+1\r\n"), std::string::npos) << csv.str();
}

TEST(Output, TheTableAlignsByCharactersAndTakesTranslatedHeaders) {
    const std::string table = Written(Format::kTable, {"MAC", "Nome", "Filtro", "Início", "Baud", "Também"});
    std::istringstream lines(table);
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    EXPECT_EQ(header.rfind("MAC    Nome", 0), 0u) << table;
    // The name column is nine characters wide ("Ação, "A""): the next one
    // starts at the 19th character in every line, two bytes later in the line
    // whose name holds "ç" and "ã".
    EXPECT_EQ(header.find("Filtro"), 18u) << table;
    EXPECT_EQ(first.find("true"), 20u) << table;
}

TEST(Output, JsonKeepsTypesAndKeyOrder) {
    const std::string json = Written(Format::kJson);
    EXPECT_EQ(Record::parse(json), Record(Sample()));
    EXPECT_LT(json.find("\"mac\""), json.find("\"name\""));
    std::istringstream lines(Written(Format::kNdjson));
    std::vector<std::string> each;
    for (std::string line; std::getline(lines, line);) each.push_back(line);
    ASSERT_EQ(each.size(), 2u);
    EXPECT_EQ(Record::parse(each[1])["baud"], 9600);
}

}  // namespace
}  // namespace corvane::ops
