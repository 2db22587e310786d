/*
 * Picks one column of the shared language table for a language number and looks texts up in it by
 * key; column 0 stands for no texts at all.
 */
#include "app/skin_texts.h"

#include "lang/language.h"
#include "lang/tables/tables.h"

namespace corvane::app {

SkinTexts SkinTexts::ForLanguage(int languageNumber) {
    SkinTexts texts;
    switch (languageNumber) {
        case lang::kEnglish: texts.column_ = 0; break;
        case lang::kSpanish: texts.column_ = lang::kSpanish; break;
        case lang::kFrench: texts.column_ = lang::kFrench; break;
        default: texts.column_ = lang::kPortuguese; break;
    }
    return texts;
}

std::string SkinTexts::Text(std::string_view key) const {
    if (column_ == 0) return {};
    for (const lang::SkinTextRow& row : lang::SkinTexts()) {
        // Keys are compared exactly, case included, and the first matching row wins; a key with no
        // row gives an empty string.
        if (key != row.key) continue;
        switch (column_) {
            case lang::kSpanish: return row.spanish;
            case lang::kFrench: return row.french;
            default: return row.portuguese;
        }
    }
    return {};
}

}  // namespace corvane::app
