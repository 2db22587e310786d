// The application's skin: a Qt style sheet kept in the program's resources,
// with the font and text colour as the application's defaults.
#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace corvane::app {

// The style sheet text (":/corvane/skin.qss").
QString SkinStyleSheet();
// The text colour of every control.
inline constexpr QRgb kSkinTextColour = 0xFF1F2A36;
// Gives the whole application the skin: the style sheet, and the font
// (Arial) and text colour of every control.
void ApplySkin(QApplication& app);

}  // namespace corvane::app
