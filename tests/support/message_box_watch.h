// How the program's real message boxes are shown: which windows they are
// kept above, whether they are active with the focus on their button, and
// where they open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

// What window managers keep of the program's windows: a window that stays on
// top is above every window that does not, and a window is above the windows
// it belongs to. Anything else depends on the order of showing.
inline bool KeptAbove(const QWidget& upper, const QWidget& lower) {
    const auto onTop = [](const QWidget& window) {
        for (const QWidget* w = &window; w != nullptr; w = w->parentWidget()) {
            if (w->isWindow() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
        }
        return false;
    };
    if (onTop(upper) != onTop(lower)) return onTop(upper);
    for (const QWidget* w = upper.parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w == &lower) return true;
    }
    return false;
}

// Waits for the next real message box, notes how it is shown (and runs
// `also` at that moment), then presses its first button.
class BoxWatcher {
public:
    struct Seen {
        QString text;
        std::vector<std::string> notAbove;  // shown windows the box is not kept above
        bool active = false;
        bool focusOnButton = false;
        QPoint centre;
        QPoint desktopCentre;
    } seen;

    explicit BoxWatcher(std::function<void()> also = {}) {
        QObject::connect(&poll_, &QTimer::timeout, [this, also] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll_.stop();
            // Activation reaches the windows as an event of the platform.
            (void)QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
            seen.text = box->text();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != box && w->isVisible() && !KeptAbove(*box, *w)) {
                    seen.notAbove.push_back(w->objectName().toStdString());
                }
            }
            seen.active = QApplication::activeWindow() == box;
            seen.focusOnButton = box->buttons().size() == 1 && QApplication::focusWidget() == box->buttons()[0];
            seen.centre = box->frameGeometry().center();
            seen.desktopCentre = box->screen()->availableGeometry().center();
            if (also) also();
            box->buttons()[0]->click();
        });
        poll_.start(10);
    }

    // Above every other shown window of the program, active, the focus on
    // its button, centred on the desktop.
    void ExpectInFront() const {
        EXPECT_TRUE(seen.notAbove.empty()) << "not above " << (seen.notAbove.empty() ? "" : seen.notAbove[0]);
        EXPECT_TRUE(seen.active);
        EXPECT_TRUE(seen.focusOnButton);
        EXPECT_LE((seen.centre - seen.desktopCentre).manhattanLength(), 2);
    }

private:
    QTimer poll_;
};

}  // namespace corvane::testing
