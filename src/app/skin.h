// The application's skin, a Qt style sheet kept in the program's resources.
#pragma once

#include <QString>

class QApplication;

namespace corvane::app {

// The style sheet text (":/corvane/skin.qss").
QString SkinStyleSheet();
// Gives the whole application the skin.
void ApplySkin(QApplication& app);

}  // namespace corvane::app
