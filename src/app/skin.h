// The application's skin: how its windows and controls look. The drawing is
// SkinStyle's; the font (Arial), the text colour and the colours of each
// kind of control are the application's defaults.
#pragma once

#include <QColor>

class QApplication;

namespace corvane::app {

// The text colour of every control.
inline constexpr QRgb kSkinTextColour = 0xFF1F2A36;

// The skin's other colours, each where the skin uses it.
namespace skin_colour {
inline constexpr QRgb kBlue = 0xFF3A77B4;        // border under the mouse, selection, progress chunk
inline constexpr QRgb kWhite = 0xFFFFFFFF;       // fields, selected text, progress groove
inline constexpr QRgb kLine = 0xFF9FB1C3;        // the borders of fields and group boxes, header lines
inline constexpr QRgb kButtonBorder = 0xFF7E93A8;  // buttons and the progress bar
inline constexpr QRgb kButtonTop = 0xFFFDFDFE;     // a button's gradient, from top
inline constexpr QRgb kButtonBottom = 0xFFD3DDE7;  // to bottom; the header sections too
inline constexpr QRgb kButtonPressed = 0xFFC0CEDC;
inline constexpr QRgb kDialog = 0xFFE9EEF3;          // dialogs' and message boxes' background
inline constexpr QRgb kDisabledField = 0xFFEEF1F4;   // disabled line edits and combo boxes
inline constexpr QRgb kDisabledText = 0xFF8B96A1;    // their text, and disabled buttons' captions
inline constexpr QRgb kGroupTitle = 0xFF20466E;
inline constexpr QRgb kGridLine = 0xFFC9D4DF;
}  // namespace skin_colour
// Gives the whole application the skin, before its first window is made.
void ApplySkin(QApplication& app);

}  // namespace corvane::app
