/*
 * Looks up a window's texts by identifier in the current language. SelectLanguage fixes the column
 * and rebuilds identifiers_, which GetText then scans in step with rows_. The table is only
 * viewed, not copied, so it must outlive the object.
 */
#include "lang/language.h"

namespace corvane::lang {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded; the bytes of accented UTF-8 letters must match exactly.
        auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

Language::Language(std::span<const TextRow> table, int languageNumber) : rows_(table) {
    SelectLanguage(languageNumber);
}

void Language::SelectLanguage(int languageNumber) {
    // GetText uses this number unchecked as a column index, so it must stay within 1 to 4.
    languageNumber_ = (languageNumber >= 1 && languageNumber <= kNumberLang) ? languageNumber
                                                                              : kPortuguese;
    identifiers_.clear();
    identifiers_.reserve(rows_.size());
    // Entry i must belong to row i, because GetText finds the identifier here and takes the text
    // from rows_[i].
    for (const TextRow& row : rows_) identifiers_.emplace_back(row.columns[0]);
}

std::string Language::GetText(std::string_view identifier) const {
    for (std::size_t i = 0; i < identifiers_.size(); ++i) {
        if (!EqualsIgnoreCase(identifiers_[i], identifier)) continue;
        const TextRow& row = rows_[i];
        std::string_view text = row.columns[languageNumber_];
        if (languageNumber_ == kFrench && text == kNoFrenchMarker) text = row.columns[kEnglish];
        return std::string(text);
    }
    return {};
}

}  // namespace corvane::lang
