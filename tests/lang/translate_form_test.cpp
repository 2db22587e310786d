/*
 * Builds small forms in code, runs TranslateForm over them and reads the controls back. A control
 * is tied to its text by its object name, which is looked up as the identifier of a row. The rows
 * are the small table below, or the login window's own table in the last test. The controls start
 * with a design text that differs from the translation where a change is expected, so a control
 * that was passed over can be told from a translated one.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <QWidgetAction>

#include "lang/language.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "support/qt_app.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"Label1", "Rótulo", "Caption", "Etiqueta", "Étiquette"}},
    {{"Edit", "texto", "text", "texto", "texte"}},
    {{"Group", "Grupo", "Group", "Grupo", "Groupe"}},
    {{"Check", "Marcar", "Tick", "Marcar", "Cocher"}},
    {{"Tool", "Ferramenta", "Tool", "Herramienta", "Outil"}},
    {{"Link", "Ligação", "Link", "Enlace", "Lien"}},
    {{"Number", "1", "1", "1", "1"}},
    {{"Act", "Ação", "Action", "Acción", "Action"}},
    {{"WidgetAct", "Ação 2", "Action 2", "Acción 2", "Action 2"}},
    {{"Combo", "B", "B", "B", "B"}},
    {{"Gauge", "Aguarde %p%", "Wait %p%", "Espere %p%", "Attendre %p%"}},
    {{"Page", "Página", "Page", "Página", "Page"}},
    {{"OnlyPortuguese", "Só", "", "", ""}},
};
// clang-format on

template <typename T>
T* Add(QWidget* parent, const char* name, const QString& text = {}) {
    // The parent owns the control and deletes it, so the returned pointer is good for as long as
    // the form lives.
    auto* w = new T(parent);
    w->setObjectName(name);
    // Kinds without setText, such as QGroupBox, QComboBox and QProgressBar, still compile here,
    // but a text given for them is dropped without notice.
    if constexpr (requires { w->setText(text); }) w->setText(text);
    return w;
}

class TranslateFormTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made, and the test bodies make
    // theirs right after this.
    void SetUp() override { corvane::testing::QtApp(); }
};

TEST_F(TranslateFormTest, ControlsOfKnownKindsGetTheTextOfTheirName) {
    QWidget form;
    auto* group = Add<QGroupBox>(&form, "Group");
    auto* label = Add<QLabel>(group, "Label1", "design");  // nested below a group
    auto* edit = Add<QLineEdit>(&form, "Edit", "design");
    auto* check = Add<QCheckBox>(&form, "Check", "design");
    auto* tool = Add<QToolButton>(&form, "Tool", "design");
    auto* combo = Add<QComboBox>(&form, "Combo");
    // Adding items to an empty combo box selects the first, index 0. The row's text "B" names the
    // second, so index 1 below can only come from the translation.
    combo->addItems({"A", "B"});
    auto* gauge = Add<QProgressBar>(&form, "Gauge");
    auto* action = new QAction("design", &form);
    action->setObjectName("Act");
    auto* widgetAction = new QWidgetAction(&form);  // derived from QAction: translated too
    widgetAction->setObjectName("WidgetAct");
    auto* tabs = Add<QTabWidget>(&form, "Tabs");
    // Made without a parent: addTab puts the page into the tab widget, which then owns it. The
    // page's object name, not that of the tab widget, finds the caption of the tab.
    auto* page = new QWidget;
    page->setObjectName("Page");
    tabs->addTab(page, "design");

    TranslateForm(Language(kRows, kEnglish), form);

    EXPECT_EQ(group->title(), "Group");
    EXPECT_EQ(label->text(), "Caption");
    EXPECT_EQ(edit->text(), "text");
    EXPECT_EQ(check->text(), "Tick");
    EXPECT_EQ(tool->text(), "Tool");
    EXPECT_EQ(combo->currentIndex(), 1);
    // The %p is left in place for the progress bar, which puts the percentage there when it draws.
    EXPECT_EQ(gauge->format(), "Wait %p%");
    EXPECT_EQ(action->text(), "Action");
    EXPECT_EQ(widgetAction->text(), "Action 2");
    EXPECT_EQ(tabs->tabText(0), "Page");
}

TEST_F(TranslateFormTest, OnlyTheExactClassIsTranslated) {
    QWidget form;
    // Both derive from translated kinds but are kinds of their own.
    auto* link = Add<QCommandLinkButton>(&form, "Link", "design");
    // The row "Number" holds "1", so a value still at 7 shows that the row was not applied.
    auto* number = Add<QDoubleSpinBox>(&form, "Number");
    number->setValue(7);
    auto* password = Add<QLineEdit>(&form, "Edit", "secret");  // a password edit is a kind of its own
    // The name "Edit" has a row, and the first test translates a plain edit of that name. The echo
    // mode alone makes the difference, so it has to be set before TranslateForm runs.
    password->setEchoMode(QLineEdit::Password);

    TranslateForm(Language(kRows, kEnglish), form);

    EXPECT_EQ(link->text(), "design");
    EXPECT_EQ(number->value(), 7);
    EXPECT_EQ(password->text(), "secret");
}

TEST_F(TranslateFormTest, RowlessControlsAndEmptyTextsKeepTheirDesignText) {
    QWidget form;
    auto* unknown = Add<QLabel>(&form, "NoSuchRow", "design");
    // This name has a row, but its English text is empty. An empty text counts as no translation
    // and does not blank the label.
    auto* english = Add<QLabel>(&form, "OnlyPortuguese", "design");
    auto* unnamed = Add<QLabel>(&form, "", "design");

    TranslateForm(Language(kRows, kEnglish), form);
    EXPECT_EQ(unknown->text(), "design");
    EXPECT_EQ(english->text(), "design");
    EXPECT_EQ(unnamed->text(), "design");

    // A form can be translated again in another language. The label passed over in English now
    // gets its text, because the Portuguese column is filled.
    TranslateForm(Language(kRows, kPortuguese), form);
    EXPECT_EQ(english->text(), "Só");
}

// The password window: Button1 matches the row "BUTTON1"; Button has no row.
TEST_F(TranslateFormTest, PasswordWindowButtons) {
    QWidget form;
    // "Button" must not be taken for "BUTTON1": identifiers match whole, so this button keeps its
    // caption.
    auto* ok = Add<QPushButton>(&form, "Button", "OK");
    auto* cancel = Add<QPushButton>(&form, "Button1", "Cancel");
    auto* label = Add<QLabel>(&form, "Label", "Enter Password:");

    TranslateForm(Language(LoginWindowTexts(), kFrench), form);

    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Annuler");
    EXPECT_EQ(label->text(), QString::fromUtf8("Saisir Mot de Passe :"));
}

}  // namespace
}  // namespace corvane::lang
