#include "app/skin.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "app/skin_style.h"

namespace corvane::app {
namespace {

using namespace skin_colour;

constexpr QPalette::ColorGroup kAllGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

void SetBackground(QPalette& palette, QPalette::ColorGroup group, QRgb colour, bool base = true) {
    palette.setColor(group, QPalette::Window, colour);
    palette.setColor(group, QPalette::Button, colour);
    if (base) palette.setColor(group, QPalette::Base, colour);
}

void SetDisabledText(QPalette& palette) {
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, kDisabledText);
    }
}

}  // namespace

void ApplySkin(QApplication& app) {
    app.setStyle(new SkinStyle());  // the application owns it
    // The font and the text colour of every control are the application's
    // defaults.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);
    QPalette palette = QApplication::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(group, role, kSkinTextColour);
        }
    }
    QApplication::setPalette(palette);

    // The colours that belong to a kind of control, for every control of
    // that kind (and of the kinds made from it).
    QPalette dialog = palette;
    // (Tick boxes keep their white.)
    for (const QPalette::ColorGroup group : kAllGroups) SetBackground(dialog, group, kDialog, false);
    QApplication::setPalette(dialog, "QDialog");  // message boxes too

    QPalette field = palette;
    for (const QPalette::ColorGroup group : kAllGroups) SetBackground(field, group, kWhite);
    QApplication::setPalette(field, "QAbstractSpinBox");
    QApplication::setPalette(field, "QPlainTextEdit");
    SetBackground(field, QPalette::Disabled, kDisabledField);
    SetDisabledText(field);
    QApplication::setPalette(field, "QLineEdit");
    QApplication::setPalette(field, "QComboBox");

    QPalette button = palette;
    SetDisabledText(button);
    QApplication::setPalette(button, "QPushButton");
    QApplication::setPalette(button, "QToolButton");

    QPalette grid = palette;
    for (const QPalette::ColorGroup group : kAllGroups) {
        grid.setColor(group, QPalette::Highlight, kBlue);
        grid.setColor(group, QPalette::HighlightedText, kWhite);
    }
    QApplication::setPalette(grid, "QTableView");
}

}  // namespace corvane::app
