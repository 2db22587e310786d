// Translation of a whole window: every control whose object name has a row in
// the window's text table gets that row's text in the run's language.
#pragma once

class QObject;

namespace corvane::lang {

class Language;

// Walks over every object below `form` (its children at any depth, actions
// included) and, for the control kinds listed in translate_form.cpp, sets the
// control's visible text to language.GetText(objectName). A kind matches only
// its exact class (a subclass that carries its own Q_OBJECT is left alone),
// except actions, which match every class derived from QAction. An empty text
// changes nothing, so a control without a row keeps its design text.
void TranslateForm(const Language& language, QObject& form);

}  // namespace corvane::lang
