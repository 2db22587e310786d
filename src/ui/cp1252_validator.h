// Accepts only text that a converter can store: characters with a
// Windows-1252 form. Anything else cannot be typed, so nothing is ever
// silently replaced on its way to a converter.
#pragma once

#include <QValidator>

namespace corvane::ui {

class Cp1252Validator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

}  // namespace corvane::ui
