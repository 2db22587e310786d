/*
 * Converts the whole text at each edit; a failed conversion makes the field refuse it.
 */
#include "ui/cp1252_validator.h"

#include "lang/codepage.h"

namespace corvane::ui {

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
    return lang::Utf8ToCp1252(input.toStdString()) ? Acceptable : Invalid;
}

}  // namespace corvane::ui
