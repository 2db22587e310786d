// The title bars of the program's windows: their captions exactly as the
// windows set them, and their buttons ("border icons") exactly as each
// window's form states them.
#pragma once

#include <cstdint>

class QWidget;

namespace corvane::app {

// Gives the application its names ("Corvane", organisation "Brenmoor"). It
// sets no display name: Qt adds a display name to every window's caption
// (" — Corvane" on X11, " - Corvane" on Windows), and each caption is to be
// exactly the text its window sets.
void NameApplication();

enum BorderIcon : unsigned {
    kNoBorderIcons = 0,
    kSystemMenu = 1u << 0,  // the window menu and its close button
    kMinimise = 1u << 1,
    kMaximise = 1u << 2,
};

// Gives a top-level window its caption and exactly the title-bar buttons of
// `icons` (a set of BorderIcon), keeping its kind (window, dialog, tool
// window) and whether it stays on top. Qt tells most window systems so
// through the window's flags. X11 window managers make a window's buttons
// from its Motif hints (the functions it allows, the decorations it asks
// for), and Qt names no decorations for a window without buttons, which
// many window managers take as "all of them": minimise and maximise
// buttons. On X11 the window's hints are written each time it is shown,
// naming exactly its buttons.
void SetBorderIcons(QWidget& window, unsigned icons);

// The Motif window-manager hints (property _MOTIF_WM_HINTS) of a window with
// `icons` that the user can or cannot resize.
struct MotifHints {
    std::uint32_t flags = 0;
    std::uint32_t functions = 0;
    std::uint32_t decorations = 0;
    std::uint32_t inputMode = 0;
    std::uint32_t status = 0;
};
inline constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
inline constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
inline constexpr std::uint32_t kMwmFuncAll = 1u << 0;
inline constexpr std::uint32_t kMwmFuncResize = 1u << 1;
inline constexpr std::uint32_t kMwmFuncMove = 1u << 2;
inline constexpr std::uint32_t kMwmFuncMinimize = 1u << 3;
inline constexpr std::uint32_t kMwmFuncMaximize = 1u << 4;
inline constexpr std::uint32_t kMwmFuncClose = 1u << 5;
inline constexpr std::uint32_t kMwmDecorAll = 1u << 0;
inline constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
inline constexpr std::uint32_t kMwmDecorResizeH = 1u << 2;
inline constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
inline constexpr std::uint32_t kMwmDecorMenu = 1u << 4;
inline constexpr std::uint32_t kMwmDecorMinimize = 1u << 5;
inline constexpr std::uint32_t kMwmDecorMaximize = 1u << 6;
MotifHints MotifHintsFor(unsigned icons, bool resizable);

}  // namespace corvane::app
