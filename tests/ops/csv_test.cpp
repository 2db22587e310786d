// CSV as RFC 4180 writes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ops/csv.h"

namespace corvane::ops {
namespace {

using ::testing::ElementsAre;

TEST(Csv, WhatIsWrittenReadsBackWhateverTheFieldsHold) {
    const std::vector<CsvRow> rows = {{"mac", "name", "note"},
                                      {"00:1A", "Pump, \"north\"", "two\r\nlines"},
                                      {"", "Caldeira ç", ""}};
    std::string text;
    for (const CsvRow& row : rows) text += CsvLine(row);
    EXPECT_EQ(CsvLine(rows[1]), "00:1A,\"Pump, \"\"north\"\"\",\"two\r\nlines\"\r\n");
    CsvError error;
    EXPECT_EQ(ReadCsv(text, error), rows);
    // A first field that itself starts with a byte-order mark keeps it.
    const std::vector<CsvRow> marked = {{"\xEF\xBB\xBF" "mac", "name"}};
    EXPECT_EQ(ReadCsv(CsvLine(marked[0]), error), marked);
    EXPECT_EQ(ReadCsv("\xEF\xBB\xBF" + CsvLine(marked[0]), error), marked);
}

TEST(Csv, SpreadsheetVariantsAreRead) {
    CsvError error;
    // A byte-order mark, bare LF line ends, no line end at the end, an empty field at the end.
    EXPECT_THAT(*ReadCsv("\xEF\xBB\xBF" "a,b\nc,\n\"d\"", error),
                ElementsAre(CsvRow{"a", "b"}, CsvRow{"c", ""}, CsvRow{"d"}));
    EXPECT_TRUE(ReadCsv("", error)->empty());
    // Semicolons or tabs, as spreadsheets write in several languages: the
    // first line tells which.
    for (const std::string text :
         {"mac;name;new_ip\r\n00:1A;\"a;b\";\r\n", "mac\tname\tnew_ip\r\n00:1A\t\"a;b\"\t\r\n"}) {
        const char separator = CsvSeparator(text);
        EXPECT_THAT(*ReadCsv(text, error, separator),
                    ElementsAre(CsvRow{"mac", "name", "new_ip"}, CsvRow{"00:1A", "a;b", ""}));
    }
    EXPECT_EQ(CsvSeparator("\"a;b;c\",d\n;;;;"), ',');  // what is quoted, and later lines, do not count
}

// A field a spreadsheet would run as a formula is written behind an
// apostrophe, and read back without it.
TEST(Csv, FormulasAreWrittenAsTextAndReadBack) {
    for (const std::string field : {"=cmd|' /C calc'!A0", "+1", "-1", "@SUM(1+1)", "\tx", "\rx"}) {
        const std::string line = CsvLine({field});
        EXPECT_EQ(line.find_first_of("=+-@\t\r"), line.find('\'') + 1) << line;
        CsvError error;
        const auto rows = ReadCsv(line, error);
        ASSERT_TRUE(rows) << error.message;
        EXPECT_EQ(CsvUnguarded(rows->front().front()), field);
    }
    EXPECT_EQ(CsvUnguarded("'plain"), "'plain");  // an apostrophe of the text's own stays
    // A text that begins with apostrophes before a formula is guarded too:
    // what is written always reads back as it was.
    for (const std::string field : {"'=1", "''+x", "'plain", "''"}) {
        CsvError error;
        EXPECT_EQ(CsvUnguarded(ReadCsv(CsvLine({field}), error)->front().front()), field);
    }
    EXPECT_EQ(CsvLine({"Pump 3"}), "Pump 3\r\n");
}

TEST(Csv, MalformedTextSaysWhere) {
    struct Case {
        const char* text;
        std::size_t line;
    };
    const std::string commas(kMaxCsvFields + 1, ',');
    const std::string secondLine = "a\n" + commas + "\n";
    for (const Case& c : {Case{"a,b\r\n\"open,c\r\nd\r\n", 2}, Case{"a\n\"x\"y,z\n", 2}, Case{"\"a\"\"\n", 1},
                          Case{commas.c_str(), 1}, Case{secondLine.c_str(), 2}}) {
        CsvError error;
        EXPECT_FALSE(ReadCsv(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.message.empty());
    }
}

}  // namespace
}  // namespace corvane::ops
