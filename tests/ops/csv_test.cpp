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
}

TEST(Csv, MalformedTextSaysWhere) {
    struct Case {
        const char* text;
        std::size_t line;
    };
    for (const Case& c : {Case{"a,b\r\n\"open,c\r\nd\r\n", 2}, Case{"a\n\"x\"y,z\n", 2}, Case{"\"a\"\"\n", 1}}) {
        CsvError error;
        EXPECT_FALSE(ReadCsv(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.message.empty());
    }
}

}  // namespace
}  // namespace corvane::ops
