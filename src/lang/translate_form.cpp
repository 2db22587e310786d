#include "lang/translate_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include "lang/language.h"

namespace corvane::lang {
namespace {

using Setter = void (*)(QObject&, const QString&);

struct Kind {
    const char* className;  // exact class, compared without regard to case
    Setter set;
};

// The control kinds of a window and the property that carries their text,
// in the order in which they are tried.
//   QLabel        plain, standard and text labels, link labels  -> text
//   QPushButton   buttons, bitmap buttons, skinned buttons        -> text
//   QToolButton   speed buttons and menu buttons                  -> text
//   QRadioButton, QCheckBox                                       -> text
//   QGroupBox     group boxes and radio groups                    -> title
//   QMenu         a menu item that opens a submenu                -> title
//   QLineEdit     edit boxes (not password edits)                 -> text
//   QComboBox     combo boxes: the edit text (for a fixed list,
//                 the entry with that text is selected)           -> currentText
//   QProgressBar  the animated gauge's progress text              -> format
// Actions (menu items and buttons' actions) and the pages of a tab widget are
// handled after this table.
const Kind kKinds[] = {
    {"QLabel", [](QObject& o, const QString& t) { static_cast<QLabel&>(o).setText(t); }},
    {"QPushButton", [](QObject& o, const QString& t) { static_cast<QPushButton&>(o).setText(t); }},
    {"QToolButton", [](QObject& o, const QString& t) { static_cast<QToolButton&>(o).setText(t); }},
    {"QRadioButton", [](QObject& o, const QString& t) { static_cast<QRadioButton&>(o).setText(t); }},
    {"QCheckBox", [](QObject& o, const QString& t) { static_cast<QCheckBox&>(o).setText(t); }},
    {"QGroupBox", [](QObject& o, const QString& t) { static_cast<QGroupBox&>(o).setTitle(t); }},
    {"QMenu", [](QObject& o, const QString& t) { static_cast<QMenu&>(o).setTitle(t); }},
    {"QLineEdit",
     [](QObject& o, const QString& t) {
         // A password edit is a kind of its own and keeps its contents.
         auto& edit = static_cast<QLineEdit&>(o);
         if (edit.echoMode() == QLineEdit::Normal) edit.setText(t);
     }},
    {"QComboBox", [](QObject& o, const QString& t) { static_cast<QComboBox&>(o).setCurrentText(t); }},
    {"QProgressBar", [](QObject& o, const QString& t) { static_cast<QProgressBar&>(o).setFormat(t); }},
};

std::string NameOf(const QObject& object) { return object.objectName().toStdString(); }

// The tab widget whose page `object` is, if it is one.
QTabWidget* TabWidgetOfPage(QObject& object) {
    auto* page = qobject_cast<QWidget*>(&object);
    if (page == nullptr || qstrcmp(object.metaObject()->className(), "QWidget") != 0) return nullptr;
    auto* stack = qobject_cast<QStackedWidget*>(page->parent());
    if (stack == nullptr) return nullptr;
    return qobject_cast<QTabWidget*>(stack->parent());
}

void TranslateOne(const Language& language, QObject& object) {
    const std::string className = object.metaObject()->className();
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (EqualsIgnoreCase(className, k.className)) {
            kind = &k;
            break;
        }
    }
    QTabWidget* tabs = kind == nullptr ? TabWidgetOfPage(object) : nullptr;
    auto* action = (kind == nullptr && tabs == nullptr) ? qobject_cast<QAction*>(&object) : nullptr;
    if (kind == nullptr && tabs == nullptr && action == nullptr) return;

    const std::string text = language.GetText(NameOf(object));
    if (text.empty()) return;
    const QString value = QString::fromStdString(text);
    if (kind != nullptr) {
        kind->set(object, value);
    } else if (tabs != nullptr) {
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(&object)), value);
    } else {
        action->setText(value);
    }
}

}  // namespace

void TranslateForm(const Language& language, QObject& form) {
    // The list is taken once; translating never creates or removes objects.
    const QList<QObject*> objects = form.findChildren<QObject*>();
    for (QObject* object : objects) TranslateOne(language, *object);
}

}  // namespace corvane::lang
