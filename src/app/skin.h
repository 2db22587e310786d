// The application's skin: how its windows and controls look. The drawing is
// SkinStyle's; the font (Arial), the text colour and the colours of each
// kind of control are the application's defaults.
#pragma once

#include <QColor>

class QApplication;

namespace corvane::app {

// The text colour of every control.
inline constexpr QRgb kSkinTextColour = 0xFF1F2A36;
// Gives the whole application the skin, before its first window is made.
void ApplySkin(QApplication& app);

}  // namespace corvane::app
