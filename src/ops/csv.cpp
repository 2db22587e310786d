#include "ops/csv.h"

namespace corvane::ops {

namespace {

// Whether a field is written behind an apostrophe: a spreadsheet would read
// it as a formula, or it is itself such a field behind apostrophes (so that
// taking one off gives back what was written, always).
bool NeedsGuard(std::string_view text) {
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

char CsvSeparator(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

std::string CsvUnguarded(std::string field) {
    if (field.size() > 1 && field.front() == '\'' && NeedsGuard(std::string_view(field).substr(1))) {
        field.erase(0, 1);
    }
    return field;
}

std::optional<std::vector<CsvRow>> ReadCsv(std::string_view text, CsvError& error, char separator) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    std::size_t line = 1;
    std::size_t quoteLine = 0;
    bool quoted = false;      // inside a quoted field
    bool afterQuote = false;  // a quoted field has just closed
    bool fieldStarted = false;
    bool tooMany = false;
    auto endField = [&] {
        tooMany = tooMany || row.size() >= kMaxCsvFields;
        if (!tooMany) row.push_back(std::move(field));
        field.clear();
        afterQuote = false;
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (tooMany) {
            error = {line, "more than " + std::to_string(kMaxCsvFields) + " fields in one record"};
            return std::nullopt;
        }
        if (c == separator) {
            endField();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the LF ends the record
        } else if (c == '\n') {
            endRow();
            ++line;
        } else if (afterQuote) {
            error = {line, "a character after the closing quote of a field"};
            return std::nullopt;
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            quoteLine = line;
            fieldStarted = true;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        error = {quoteLine, "a quoted field is not closed"};
        return std::nullopt;
    }
    if (fieldStarted || afterQuote || !row.empty()) endRow();
    if (tooMany) {
        error = {line, "more than " + std::to_string(kMaxCsvFields) + " fields in one record"};
        return std::nullopt;
    }
    return rows;
}

std::string CsvField(std::string_view text) {
    const std::string guarded = NeedsGuard(text) ? "'" + std::string(text) : std::string(text);
    // A field that starts with a byte-order mark is quoted too: at the start
    // of a file a reader would take the mark for the file's own and drop it.
    if (guarded.find_first_of(",;\t\"\r\n") == std::string::npos && guarded.substr(0, 3) != "\xEF\xBB\xBF") {
        return guarded;
    }
    std::string quoted = "\"";
    for (const char c : guarded) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvLine(const CsvRow& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (c) line += ',';
        line += CsvField(row[c]);
    }
    line += "\r\n";
    return line;
}

}  // namespace corvane::ops
