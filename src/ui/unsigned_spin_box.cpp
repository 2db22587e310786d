/*
 * Shows, checks and steps an unsigned 32-bit number while QSpinBox keeps a signed int with the
 * same bits. Typed text passes validate and valueFromText on its way in, and textFromValue turns
 * the bits back into digits.
 */
#include "ui/unsigned_spin_box.h"

#include <algorithm>
#include <limits>

namespace corvane::ui {

UnsignedSpinBox::UnsignedSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Every int: every 32-bit pattern, that is every unsigned number.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setValue(0);
}

QString UnsignedSpinBox::textFromValue(int value) const {
    return QString::number(static_cast<std::uint32_t>(value));
}

int UnsignedSpinBox::valueFromText(const QString& text) const {
    bool ok = false;
    const qulonglong number = text.trimmed().toULongLong(&ok);
    // 4294967295 is kept as -1. Text that is no number, or one above the maximum, leaves the
    // current value.
    return ok && number <= kMaximum ? static_cast<int>(static_cast<std::uint32_t>(number)) : value();
}

QValidator::State UnsignedSpinBox::validate(QString& text, int&) const {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return QValidator::Intermediate;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
    }
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok);
    return ok && number <= kMaximum ? QValidator::Acceptable : QValidator::Invalid;
}

void UnsignedSpinBox::stepBy(int steps) {
    // 64 bits leave room on both sides for the clamp: with a single step of 1, 5 stepped by -10
    // gives -5, then 0.
    const long long next = static_cast<long long>(Unsigned()) + static_cast<long long>(steps) * singleStep();
    SetUnsigned(static_cast<std::uint32_t>(std::clamp<long long>(next, 0, kMaximum)));
    selectAll();
}

QAbstractSpinBox::StepEnabled UnsignedSpinBox::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    StepEnabled enabled = StepNone;
    if (Unsigned() > 0) enabled |= StepDownEnabled;
    if (Unsigned() < kMaximum) enabled |= StepUpEnabled;
    return enabled;
}

}  // namespace corvane::ui
