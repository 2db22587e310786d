// CSV as RFC 4180 writes it: fields separated by commas, records by CR LF
// (a lone LF is taken too), a field in double quotes when it holds a comma,
// a quote or a line end, a quote inside doubled. UTF-8 throughout; a leading
// byte-order mark is skipped.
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

// The records of `text`; an empty last line is no record. Nothing, with
// `error`, for a quote left open or a character after a closing quote.
std::optional<std::vector<CsvRow>> ReadCsv(std::string_view text, CsvError& error);

// One field as RFC 4180 quotes it.
std::string CsvField(std::string_view text);

// One record, ended by CR LF.
std::string CsvLine(const CsvRow& row);

}  // namespace corvane::ops
