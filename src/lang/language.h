// Texts of a window by identifier, in the language of the run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::lang {

// Languages, numbered as the supervisory software numbers them. The number is
// also the column of a TextRow that holds the text.
inline constexpr int kNumberLang = 4;
inline constexpr int kPortuguese = 1;
inline constexpr int kEnglish = 2;
inline constexpr int kSpanish = 3;
inline constexpr int kFrench = 4;

// One row of a window's text table: identifier, then the Portuguese, English,
// Spanish and French texts (UTF-8).
struct TextRow {
    const char* columns[kNumberLang + 1];
};

// In the French column: the row has no French text, English is used instead.
inline constexpr std::string_view kNoFrenchMarker = "____fran____";

class Language {
public:
    Language(std::span<const TextRow> table, int languageNumber);

    // Makes another language current. A number outside 1 to 4 selects
    // Portuguese, the program's default language.
    void SelectLanguage(int languageNumber);

    // The text of `identifier` (compared without regard to ASCII letter case;
    // the first row that matches wins), or the empty text.
    std::string GetText(std::string_view identifier) const;

    int LanguageNumber() const { return languageNumber_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }

private:
    std::span<const TextRow> rows_;
    std::vector<std::string_view> identifiers_;
    int languageNumber_ = kPortuguese;
};

// ASCII case-insensitive equality, used for identifiers and component names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace corvane::lang
