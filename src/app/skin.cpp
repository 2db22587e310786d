#include "app/skin.h"

#include <QApplication>
#include <QFile>

// The resources of a static library are registered by name.
static void InitSkinResource() { Q_INIT_RESOURCE(skin); }

namespace corvane::app {

QString SkinStyleSheet() {
    InitSkinResource();
    QFile file(QStringLiteral(":/corvane/skin.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll());
}

void ApplySkin(QApplication& app) { app.setStyleSheet(SkinStyleSheet()); }

}  // namespace corvane::app
