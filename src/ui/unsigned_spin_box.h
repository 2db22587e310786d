// A spin box over an unsigned 32-bit number (0 to 4294967295), such as the
// baud rate a second-generation converter reports in four bytes. Its value
// is kept as the 32 bits of a signed int, exactly as the configuration
// record holds the number, and shown, typed and stepped as unsigned.
#pragma once

#include <QSpinBox>
#include <cstdint>

namespace corvane::ui {

// It adds no signals, slots or properties (no Q_OBJECT): to Qt and to the
// form it is the QSpinBox it derives from.
class UnsignedSpinBox : public QSpinBox {
public:
    static constexpr std::uint32_t kMaximum = 0xFFFFFFFFu;

    explicit UnsignedSpinBox(QWidget* parent = nullptr);

    // The number shown.
    std::uint32_t Unsigned() const { return static_cast<std::uint32_t>(value()); }
    void SetUnsigned(std::uint32_t number) { setValue(static_cast<int>(number)); }

    void stepBy(int steps) override;

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
    StepEnabled stepEnabled() const override;
};

}  // namespace corvane::ui
