// Where the program's windows open and which of them is in front.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace corvane::app {

// The top-left corner of a window of `size` centred in `area`. A window
// larger than the area keeps its top-left corner (and so its title bar)
// inside it.
QPoint CentredIn(QSize size, QRect area);

// The desktop a window opens on: the free area (without task bars and
// docks) of the screen of `near`, or of the primary screen when `near` is
// null.
QRect DesktopArea(const QWidget* near);

// Moves the window so that it is centred on the desktop of its owner (of
// its own screen when it has none).
void CentreOnDesktop(QWidget& window);

// True when the window, or a window it belongs to, stays on top of the
// others.
bool StaysOnTop(const QWidget& window);

// The visible window of the program that is in front, leaving `except` out:
// a window that stays on top (the progress window), else the modal dialog
// in front, else the active window, else any visible one; null when none
// is showing.
QWidget* FrontWindow(const QWidget* except = nullptr);

// Makes `dialog`, before it is shown, a window of the one in front, so that
// window managers keep it above that window, and a window that stays on top
// whenever that one does.
void PutInFront(QWidget& dialog);

}  // namespace corvane::app
