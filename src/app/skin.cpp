#include "app/skin.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPalette>

// The resources of a static library are registered by name.
static void InitSkinResource() { Q_INIT_RESOURCE(skin); }

namespace corvane::app {

QString SkinStyleSheet() {
    InitSkinResource();
    QFile file(QStringLiteral(":/corvane/skin.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll());
}

void ApplySkin(QApplication& app) {
    // The font and the text colour of every control are the application's
    // defaults rather than a style-sheet rule for every widget: such a rule
    // makes Qt work out a style for each widget it creates (several
    // milliseconds of the start).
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
    app.setStyleSheet(SkinStyleSheet());
}

}  // namespace corvane::app
