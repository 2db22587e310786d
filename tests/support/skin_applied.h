// The program's skin on the whole application while it lives; the
// platform's look (Fusion, the font and palette there were) again afterwards.
#pragma once

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

#include "app/skin.h"
#include "support/qt_app.h"

namespace corvane::testing {

class SkinApplied {
public:
    SkinApplied() {
        QApplication& application = QtApp();
        font_ = QApplication::font();
        palette_ = QApplication::palette();
        app::ApplySkin(application);
    }
    ~SkinApplied() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
    }
    SkinApplied(const SkinApplied&) = delete;
    SkinApplied& operator=(const SkinApplied&) = delete;

private:
    QFont font_;
    QPalette palette_;
};

}  // namespace corvane::testing
