/*
 * Chooses where windows open and which window a new dialog belongs to. CentreOnDesktop joins
 * DesktopArea and CentredIn; PutInFront takes the owner from FrontWindow, and both of these rest
 * on StaysOnTop.
 */
#include "app/window_placement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace corvane::app {
namespace {

bool IsShownWindow(const QWidget* w) {
    if (w == nullptr || !w->isWindow() || !w->isVisible() || w->isMinimized()) return false;
    switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            return false;
        default:
            return true;
    }
}

}  // namespace

QPoint CentredIn(QSize size, QRect area) {
    const int left = area.left() + (area.width() - size.width()) / 2;
    const int top = area.top() + (area.height() - size.height()) / 2;
    // A 400-wide window in a 1920-wide area at 0 starts at 760; a 2000-wide one would start at -40
    // and is held at 0.
    return {std::max(left, area.left()), std::max(top, area.top())};
}

QRect DesktopArea(const QWidget* near) {
    const QScreen* screen = near != nullptr ? near->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CentreOnDesktop(QWidget& window) {
    const QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : &window;
    window.move(CentredIn(window.frameGeometry().size(), DesktopArea(owner)));
}

bool StaysOnTop(const QWidget& window) {
    // Goes from window to owning window, passing over plain widgets between them, since a dialog
    // may lack the flag that its owner has.
    for (const QWidget* w = window.window(); w != nullptr;
         w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr) {
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
    }
    return false;
}

QWidget* FrontWindow(const QWidget* except) {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != except && IsShownWindow(w)) shown.append(w);
    }
    // Also rules out a modal or active window that is `except`, hidden or minimised, as those are
    // not in the list.
    const auto listed = [&shown](QWidget* w) { return w != nullptr && shown.contains(w); };
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* active = QApplication::activeWindow();
    // A window that stays on top is above every other one; among several,
    // the one the user works in.
    for (QWidget* w : {modal, active}) {
        if (listed(w) && StaysOnTop(*w)) return w;
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (StaysOnTop(**it)) return *it;
    }
    for (QWidget* w : {modal, active}) {
        if (listed(w)) return w;
    }
    return shown.isEmpty() ? nullptr : shown.first();
}

void PutInFront(QWidget& dialog) {
    // Leaving the dialog itself out keeps it from becoming its own parent.
    QWidget* owner = FrontWindow(&dialog);
    Qt::WindowFlags flags = dialog.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, owner != nullptr && StaysOnTop(*owner));
    // The flags are passed along because setParent without them would reset the window flags and
    // make the dialog a child widget inside its owner.
    dialog.setParent(owner, flags);
}

}  // namespace corvane::app
