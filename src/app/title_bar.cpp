/*
 * Turns a set of border icons into what the window system needs for a title bar. SetBorderIcons
 * puts them into Qt's window flags and stores the set in a property of the window; with XCB built
 * in, an event filter reads that property at each show and writes the hints that MotifHintsFor
 * works out. A later call with other icons therefore reaches the hints at the next show without a
 * second filter.
 */
#include "app/title_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

#ifdef CORVANE_WITH_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#endif

namespace corvane::app {
namespace {

// The window property that holds a window's border icons.
constexpr char kIconsProperty[] = "corvaneBorderIcons";

#ifdef CORVANE_WITH_XCB
// Writes the window's Motif hints each time it is shown on X11: after Qt has
// made the native window (and written hints of its own), before it is mapped.
class MotifHintsWriter final : public QObject {
public:
    // The window is this object's parent and deletes it, so the writer does not outlive its
    // window.
    explicit MotifHintsWriter(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) Write();
        return false;
    }

private:
    void Write() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) return;
        static constexpr char kName[] = "_MOTIF_WM_HINTS";
        // Waits for the server's reply; the 0 has the atom created if it does not exist yet. The
        // reply is allocated memory that must be freed here.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        if (atom == nullptr) return;
        // Equal minimum and maximum sizes mean a window of fixed size.
        const MotifHints hints = MotifHintsFor(window_.property(kIconsProperty).toUInt(),
                                               window_.minimumSize() != window_.maximumSize());
        const std::uint32_t values[5] = {hints.flags, hints.functions, hints.decorations, hints.inputMode,
                                         hints.status};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window_.winId()),
                            atom->atom, atom->atom, 32, 5, values);
        std::free(atom);
    }

    QWidget& window_;
};
#endif

}  // namespace

void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brenmoor"));
}

void SetBorderIcons(QWidget& window, unsigned icons) {
    constexpr Qt::WindowFlags kButtons = Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                                         Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint;
    // The window's kind and its stay-on-top flag are not among kButtons, so they survive the
    // clearing.
    Qt::WindowFlags flags = (window.windowFlags() & ~kButtons) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons & kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & kMinimise) flags |= Qt::WindowMinimizeButtonHint;
    if (icons & kMaximise) flags |= Qt::WindowMaximizeButtonHint;
    // Qt hides a visible window when its flags are set, so one already showing has to be shown
    // again.
    window.setWindowFlags(flags);
    // Must be read before the property is set below: it keeps a second call from installing
    // another writer.
    const bool first = !window.property(kIconsProperty).isValid();
    window.setProperty(kIconsProperty, icons);
#ifdef CORVANE_WITH_XCB
    if (first) new MotifHintsWriter(window);
#else
    (void)first;
#endif
}

// Starts from a bordered, titled, movable window and adds bits. A fixed-size window with
// kSystemMenu alone gets functions 4 + 32 = 36 and decorations 2 + 8 + 16 = 26. The two All bits
// stay clear, because with them Motif reads the other bits as exceptions.
MotifHints MotifHintsFor(unsigned icons, bool resizable) {
    MotifHints hints;
    hints.flags = kMwmHintsFunctions | kMwmHintsDecorations;
    hints.functions = kMwmFuncMove;
    hints.decorations = kMwmDecorBorder | kMwmDecorTitle;
    if (resizable) {
        hints.functions |= kMwmFuncResize;
        hints.decorations |= kMwmDecorResizeH;
    }
    if (icons & kSystemMenu) {
        hints.functions |= kMwmFuncClose;
        hints.decorations |= kMwmDecorMenu;
    }
    if (icons & kMinimise) {
        hints.functions |= kMwmFuncMinimize;
        hints.decorations |= kMwmDecorMinimize;
    }
    if (icons & kMaximise) {
        hints.functions |= kMwmFuncMaximize;
        hints.decorations |= kMwmDecorMaximize;
    }
    return hints;
}

}  // namespace corvane::app
