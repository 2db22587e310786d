/*
 * Enlarges fonts, heights and grid sections by the ratio of a screen density to 96.
 * ScreenScalingPpi yields such a density, ScaleForm and ScaleGrid apply one to a window's children
 * and to a table, and both round through ScaleValue. They start from the current sizes, so a
 * second call on the same window enlarges it again.
 */
#include "app/screen_scaling.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QWidget>

namespace corvane::app {
namespace {

QFont ScaledFont(QFont font, int ppi) {
    // A Qt font is sized in points or in pixels, and the getter for the other unit returns -1, so
    // the font keeps its own unit.
    if (font.pointSize() > 0) {
        font.setPointSize(ScaleValue(font.pointSize(), ppi));
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(ScaleValue(font.pixelSize(), ppi));
    }
    return font;
}

void ScaleFont(QWidget& w, int ppi) { w.setFont(ScaledFont(w.font(), ppi)); }

void ScaleHeight(QWidget& w, int ppi) {
    const int height = ScaleValue(w.height(), ppi);
    // A fixed height has to change first, since resize() is held to the minimum and maximum: 24 at
    // 120 ppi becomes 30 in both.
    if (w.minimumHeight() == w.maximumHeight()) w.setFixedHeight(height);
    w.resize(w.width(), height);
}

void ScaleControl(QWidget& w, int ppi) {
    if (auto* combo = qobject_cast<QComboBox*>(&w)) {
        ScaleFont(*combo, ppi);
        if (combo->view() != nullptr) ScaleFont(*combo->view(), ppi);
        ScaleHeight(*combo, ppi);
    } else if (qobject_cast<QAbstractButton*>(&w) != nullptr) {
        ScaleFont(w, ppi);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&w)) {
        if (edit->echoMode() == QLineEdit::Normal) ScaleFont(w, ppi);
    } else if (qobject_cast<QAbstractSpinBox*>(&w) != nullptr) {
        ScaleFont(w, ppi);
    } else if (qobject_cast<QStatusBar*>(&w) != nullptr) {
        ScaleHeight(w, ppi);
    } else if (qobject_cast<QListWidget*>(&w) != nullptr || qobject_cast<QGroupBox*>(&w) != nullptr ||
               qobject_cast<QLabel*>(&w) != nullptr || qobject_cast<QMenuBar*>(&w) != nullptr) {
        ScaleFont(w, ppi);
    }
}

}  // namespace

int ScaleValue(int value, int ppi) {
    const std::int64_t product = static_cast<std::int64_t>(value) * ppi;
    // Half the divisor, with the product's sign, makes the truncating division round to nearest: 2
    // at 120 gives 240, then 288 / 96 = 3, and -2 gives -3.
    const std::int64_t half = product >= 0 ? 48 : -48;
    return static_cast<int>((product + half) / 96);
}

int ScreenScalingPpi() {
    // Qt 6 scales for the screen unless told not to.
    if (qEnvironmentVariable("QT_ENABLE_HIGHDPI_SCALING") != QLatin1String("0")) return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 96 : qRound(screen->logicalDotsPerInch());
}

void ScaleForm(QWidget& form, int ppi) {
    if (ppi == 96) return;
    const QList<QWidget*> controls = form.findChildren<QWidget*>();
    // findChildren lists a parent ahead of its descendants, so going backwards handles children
    // first. In the other order a child that inherits its parent's font would read the enlarged
    // one and be scaled twice.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        // A combo box's own list view is scaled with the combo box.
        if (qobject_cast<QComboBox*>((*it)->parentWidget()) != nullptr) continue;
        ScaleControl(**it, ppi);
    }
}

void ScaleGrid(QTableView& grid, int ppi) {
    if (ppi == 96) return;
    QHeaderView* rows = grid.verticalHeader();
    rows->setDefaultSectionSize(ScaleValue(rows->defaultSectionSize(), ppi));
    if (grid.model() == nullptr) return;
    for (int column = 0; column < grid.model()->columnCount(); ++column) {
        grid.setColumnWidth(column, ScaleValue(grid.columnWidth(column), ppi));
    }
}

}  // namespace corvane::app
