// CSV as RFC 4180 writes it: fields separated by commas, records by CR LF
// (a lone LF is taken too), a field in double quotes when it holds a comma,
// a quote or a line end, a quote inside doubled. UTF-8 throughout; a leading
// byte-order mark is skipped. What spreadsheets write is read too: fields
// separated by semicolons or tabs (the default of several languages).
//
// A field that a spreadsheet would take for a formula (it begins with "=",
// "+", "-", "@", a tab or a CR) is written behind an apostrophe, which a
// spreadsheet shows as text; CsvUnguarded takes it off again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ops {

using CsvRow = std::vector<std::string>;

struct CsvError {
    std::size_t line = 0;  // 1-based line of the text where the fault is
    std::string message;
};

// Most fields one record may hold.
inline constexpr std::size_t kMaxCsvFields = 1024;

// The records of `text`, fields separated by `separator`; an empty last line
// is no record. Nothing, with `error`, for a quote left open, a character
// after a closing quote, or a record of more than kMaxCsvFields fields.
std::optional<std::vector<CsvRow>> ReadCsv(std::string_view text, CsvError& error, char separator = ',');

// The separator of a spreadsheet's text: a comma, a semicolon or a tab,
// whichever its first line holds most of outside quotes (a comma when none).
char CsvSeparator(std::string_view text);

// A field read back without the apostrophe that guards a formula:
// CsvUnguarded of what CsvField wrote is always the text given to it.
std::string CsvUnguarded(std::string field);

// One field as RFC 4180 quotes it.
std::string CsvField(std::string_view text);

// One record, ended by CR LF.
std::string CsvLine(const CsvRow& row);

}  // namespace corvane::ops
