// The files of site-wide work: a plan (CSV) and a backup (JSON), as a user's
// spreadsheet or editor may leave them. A file is taken whole or refused
// with a message that names where; what is taken is consistent.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "ops/csv.h"
#include "ops/site.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::ops;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // CSV: what is read is written back as a text that reads the same.
    CsvError csvError;
    if (const auto rows = ReadCsv(text, csvError)) {
        std::string written;
        for (const CsvRow& row : *rows) written += CsvLine(row);
        CsvError again;
        const auto reread = ReadCsv(written, again);
        FUZZ_CHECK(reread.has_value());
        FUZZ_CHECK(reread->size() == rows->size());
        for (std::size_t r = 0; r < rows->size() && r < reread->size(); ++r) {
            FUZZ_CHECK((*reread)[r].size() == (*rows)[r].size());
            for (std::size_t c = 0; c < (*rows)[r].size() && c < (*reread)[r].size(); ++c) {
                // A cell behind its formula guard reads back as it was.
                FUZZ_CHECK(CsvUnguarded((*reread)[r][c]) == (*rows)[r][c]);
            }
        }
    } else {
        FUZZ_CHECK(csvError.line >= 1 && !csvError.message.empty());
    }

    // A plan: refused with its line, or a change for each row, each for a
    // distinct MAC (a row may ask for nothing).
    std::string error;
    if (const auto changes = ReadPlan(text, error)) {
        std::set<std::string> macs;
        for (const PlannedChange& c : *changes) {
            FUZZ_CHECK(macs.insert(c.mac).second);
            FUZZ_CHECK(c.mac.size() == 17);
            FUZZ_CHECK(c.line >= 2);
        }
    } else {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    }

    // A backup: refused with a message, or one whose converters restore and
    // plan without failing.
    error.clear();
    if (const auto backup = ReadSite(text, error)) {
        std::set<std::string> macs;
        for (const Record& c : *backup) FUZZ_CHECK(macs.insert(c["mac"].get<std::string>()).second);
        std::string restoreError;
        const auto restore = RestoreChanges(*backup, {}, restoreError);
        FUZZ_CHECK(restore.has_value() || !restoreError.empty());
        std::string planError;
        const auto plan = PlanCsv(*backup, {}, planError);
        FUZZ_CHECK(plan.has_value());  // without numbering a plan is always written
        FUZZ_CHECK(ReadPlan(*plan, planError).has_value());
        (void)SiteDifferences(*backup, *backup);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
