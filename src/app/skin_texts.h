// The texts that the program's own dialogs show in place of Qt's English:
// message-box buttons and captions, window menu and caption-button hints,
// and the edit menu, with "&" marking the access key.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane::app {

// The texts of one language; empty for English, whose texts are Qt's own.
class SkinTexts {
public:
    SkinTexts() = default;
    // 2 selects none; 3 Spanish, 4 French; every other number Portuguese.
    static SkinTexts ForLanguage(int languageNumber);

    bool IsEmpty() const { return column_ == 0; }
    // The text of `key`; empty when there is none.
    std::string Text(std::string_view key) const;
    // 0 none, 1 Portuguese, 3 Spanish, 4 French.
    int Language() const { return column_; }

private:
    int column_ = 0;
};

}  // namespace corvane::app
