/*
 * Checks TdmGlobal with fakes in place of the registry, the folders and the crash reporter, and
 * beside it the message box, the translator, window placement, the report sender and the skin. The
 * usual path is to write the supervisory software's values, build the object through Make, then
 * read its getters or what it left in the fakes. The values are in place before construction, so
 * it does not matter at which moment from then on they are read. Later tests put a registry file
 * on disk in place of the in-memory registry, or measure and draw widgets that are never shown.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include "app/data_module.h"
#include "app/screen_scaling.h"
#include "app/skin_message_box.h"
#include "app/window_placement.h"
#include "fakes/app_fakes.h"
#include "platform/registry/registry_memory.h"
#include "support/qt_app.h"
#include "fakes/recording_message_box.h"

namespace corvane::app {
namespace {

using platform::RegRoot;
using platform::RegValue;

// The fakes live in the fixture and the object under test is a local of the test body, so it is
// destroyed before the services it was given.
class DataModuleTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget or font is made.
    void SetUp() override { corvane::testing::QtApp(); }

    // Writes one value to the machine-wide key. To be called before Make, with the value's type
    // chosen by the caller, since some tests need a wrong one.
    void Supervisory(const char* name, const RegValue& value) {
        registry.CreateKey(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry.WriteValue(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", name, value);
    }

    // The message box factory keeps a copy of the texts it is handed and a plain pointer to the
    // box, then gives the box away. The tests can so look into a box they do not own. The pixel
    // density is a fixed number instead of the screen's.
    std::unique_ptr<TdmGlobal> Make(int ppi = 96) {
        return std::make_unique<TdmGlobal>(TdmGlobal::Services{
            registry, folders, reporter,
            [this](const SkinTexts& texts) {
                skin = texts;
                auto box = std::make_unique<corvane::fakes::RecordingMessageBox>();
                messageBox = box.get();
                return box;
            },
            [ppi] { return ppi; }});
    }

    platform::InMemoryRegistry registry;
    corvane::testing::FakeFolders folders;
    corvane::testing::FakeCrashReporter reporter;
    SkinTexts skin;
    // Not owned: null until the factory has run, and to be used only while the object that
    // received the box is alive.
    corvane::fakes::RecordingMessageBox* messageBox = nullptr;
};

TEST_F(DataModuleTest, SpanishFromTheSupervisorySoftware) {
    Supervisory("Lang", RegValue::Dword(3));
    auto dm = Make();
    EXPECT_EQ(dm->LanguageNumber(), 3);
    EXPECT_EQ(skin.Text("MSG_BTN_OK"), "Aceptar");
    EXPECT_EQ(dm->CrashText("BTN_CONTINUE"), "Continuar");
    EXPECT_EQ(dm->CrashText("exp_sendbtncaption"), "Enviar para Brenmoor.");
}

TEST_F(DataModuleTest, LowestByteOfLangIsTheLanguage) {
    // 258 is 0x102: its lowest byte is 2, English, and the 1 in the next byte is dropped.
    Supervisory("Lang", RegValue::Dword(258));
    auto dm = Make();
    EXPECT_EQ(dm->LanguageNumber(), 2);
    EXPECT_TRUE(skin.IsEmpty());  // English: Qt's own texts
    EXPECT_EQ(dm->CrashText("EXP_ExceptMsg"), "There was an unexpected occurrence:\n");
}

TEST_F(DataModuleTest, LanguageOutsideTheTablesKeepsPortugueseSkinAndNoCrashTexts) {
    // The number is reported as read, but no table has it. The skin then stays Portuguese while a
    // crash text comes back empty, so the two fall back differently.
    Supervisory("Lang", RegValue::Dword(7));
    auto dm = Make();
    EXPECT_EQ(dm->LanguageNumber(), 7);
    EXPECT_EQ(skin.Text("MSG_BTN_OK"), "OK");
    EXPECT_EQ(skin.Text("MSG_CAP_ERROR"), "Erro");
    EXPECT_EQ(dm->CrashText("BTN_CONTINUE"), "");
}

TEST_F(DataModuleTest, NoKeyGivesPortugueseAndTheDefaultFolders) {
    auto dm = Make();
    EXPECT_EQ(dm->LanguageNumber(), 1);
    EXPECT_EQ(dm->DbPath(), "/usr/local/share/Brenmoor/Quellon/");
    EXPECT_EQ(dm->ErrorLogFolder(), "/home/u/.local/share/Brenmoor/ErrorLog/");
    // The order counts in this comparison: the database folder is created first, then the error
    // log folder.
    EXPECT_EQ(folders.created,
              (std::vector<std::string>{"/usr/local/share/Brenmoor/Quellon/",
                                        "/home/u/.local/share/Brenmoor/ErrorLog/"}));
    // The bug reports' and trace files' folder is the user's alone.
    EXPECT_EQ(folders.createdPrivately, std::vector<std::string>{"/home/u/.local/share/Brenmoor/ErrorLog/"});
    EXPECT_EQ(reporter.bugReportFile, "/home/u/.local/share/Brenmoor/ErrorLog/bugreport.txt");
    EXPECT_EQ(reporter.autoDelay, 10);
    // The object registers itself as the reporter's handlers, which is why its destruction has to
    // take the pointer back.
    EXPECT_EQ(reporter.handlers, dm.get());
    EXPECT_EQ(dm->CfgStorage().RootPath(), "Software\\Brenmoor");
    EXPECT_EQ(dm->SqlErrorText(), "0");
}

TEST_F(DataModuleTest, DbPathIsUsedExactlyAsReadAndCreatedWhenMissing) {
    Supervisory("Lang", RegValue::Dword(1));
    Supervisory("DbPath", RegValue::String("D:\\Data"));
    // The log folder is marked as existing, so the list of created folders holds the database
    // folder alone.
    folders.existing.insert("/home/u/.local/share/Brenmoor/ErrorLog/");
    auto dm = Make();
    // No separator is added at the end, although the default folder has one.
    EXPECT_EQ(dm->DbPath(), "D:\\Data");
    EXPECT_EQ(folders.created, std::vector<std::string>{"D:\\Data"});
}

TEST_F(DataModuleTest, LangThatIsNoIntegerStopsTheReading) {
    // The text "3" is not taken for the number 3. The DbPath beside it is well formed, yet it is
    // not used either: the reading ends at Lang and both values keep their defaults.
    Supervisory("Lang", RegValue::String("3"));
    Supervisory("DbPath", RegValue::String("D:\\Data"));
    auto dm = Make();
    EXPECT_EQ(dm->LanguageNumber(), 1);
    EXPECT_EQ(dm->DbPath(), "/usr/local/share/Brenmoor/Quellon/");
}

TEST_F(DataModuleTest, TempFolderIsAskedOnce) {
    auto dm = Make();
    EXPECT_EQ(dm->TempFolder(), "/tmp/run/");
    EXPECT_EQ(dm->TempFolder(), "/tmp/run/");
    // The second call is answered from the first one's result; the folder service is asked once.
    EXPECT_EQ(folders.tempAsked, 1);
}

TEST_F(DataModuleTest, MsgBoxGoesToTheMessageBoxOfTheRun) {
    auto dm = Make();
    EXPECT_EQ(dm->MsgBox("text", "Erro", ports::MsgKind::Error, ports::kMsgOk, 0), ports::kMsgOk);
    // Stops the test here if no box was shown, as the next lines index the list.
    ASSERT_EQ(messageBox->shown.size(), 1u);
    EXPECT_EQ(messageBox->shown[0].caption, "Erro");
    EXPECT_EQ(messageBox->shown[0].kind, ports::MsgKind::Error);
}

// A density and the sizes expected at it. The test starts from 8 points, columns of 64 and rows of
// 18 pixels, the sizes that 96 pixels per inch leaves unchanged.
struct ScaleCase {
    int ppi;
    int labelPoints;
    int passwordPoints;
    int column;
    int rowHeight;
};

class ScaleTest : public DataModuleTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleTest, FormsAndGridsFollowThePixelDensity) {
    const ScaleCase c = GetParam();
    auto dm = Make(c.ppi);
    QWidget form;
    auto* label = new QLabel("x", &form);
    QFont font = label->font();
    // Set by hand so that the starting size does not depend on the system's default font.
    font.setPointSize(8);
    label->setFont(font);
    auto* password = new QLineEdit(&form);
    // The echo mode is what sets this field apart: its font keeps 8 points at each density of the
    // table, while the label's grows.
    password->setEchoMode(QLineEdit::Password);
    password->setFont(font);
    dm->ScaleForm(form);
    EXPECT_EQ(label->font().pointSize(), c.labelPoints);
    EXPECT_EQ(password->font().pointSize(), c.passwordPoints);

    QStandardItemModel model(2, 3);
    QTableView grid;
    grid.setModel(&model);
    // The style's own minimum could be above 18 and would then raise the row height before
    // anything is scaled.
    grid.verticalHeader()->setMinimumSectionSize(1);
    grid.verticalHeader()->setDefaultSectionSize(18);
    for (int i = 0; i < 3; ++i) grid.setColumnWidth(i, 64);
    dm->ScaleGrid(grid);
    EXPECT_EQ(grid.columnWidth(2), c.column);
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), c.rowHeight);
}

// Each size is multiplied by ppi / 96. At 120 the factor is 1.25: 8 gives 10, 64 gives 80, and 18
// gives 22.5, rounded to 23. At 144 it is 1.5: 12, 96 and 27.
INSTANTIATE_TEST_SUITE_P(Ppi, ScaleTest,
                         ::testing::Values(ScaleCase{96, 8, 8, 64, 18}, ScaleCase{120, 10, 8, 80, 23},
                                           ScaleCase{144, 12, 8, 96, 27}));

TEST(ScaleValueTest, RoundsLikeMulDiv) {
    EXPECT_EQ(ScaleValue(8, 120), 10);
    EXPECT_EQ(ScaleValue(18, 120), 23);   // 22.5 rounds up
    // Halves round away from zero, so -22.5 becomes -23 and a negative size mirrors the positive
    // one.
    EXPECT_EQ(ScaleValue(-18, 120), -23);
    EXPECT_EQ(ScaleValue(7, 120), 9);     // 8.75
}

// The second argument is the SQL error's text, where "0" stands for none and leaves the field out.
// The third report shows that the 42 of the second is not carried over.
TEST_F(DataModuleTest, ReportErrorAttachesTheSqlErrorOnce) {
    auto dm = Make();
    dm->ReportError("database gone", "0");
    dm->ReportError("database gone", "42");
    dm->ReportError("again", "0");
    ASSERT_EQ(reporter.reports.size(), 3u);
    EXPECT_EQ(reporter.reports[0].HeaderField("SQL error"), nullptr);
    // HeaderField gives null for a field that is not there, so this has to hold before the pointer
    // is followed.
    ASSERT_NE(reporter.reports[1].HeaderField("SQL error"), nullptr);
    EXPECT_EQ(*reporter.reports[1].HeaderField("SQL error"), "42");
    EXPECT_EQ(reporter.reports[2].HeaderField("SQL error"), nullptr);
    EXPECT_EQ(*reporter.reports[1].HeaderField("Database Path"), dm->DbPath());
    // No Lang was written, so the introduction is the Portuguese one, with the message on the line
    // after it.
    EXPECT_EQ(reporter.reports[1].texts.at("ExceptMsg"), "Houve uma ocorrência inesperada:\ndatabase gone");
}

TEST_F(DataModuleTest, DestructionWithdrawsTheHooksAndTheTexts) {
    auto dm = Make();
    // The reporter outlives the object here, as it may in a run. A pointer left behind would lead
    // its next call into freed memory.
    dm.reset();
    EXPECT_EQ(reporter.handlers, nullptr);
}

// Each coordinate is the area's start plus half the space left over, and not less than that start.
// On the second screen x is 1920 + (1280 - 200) / 2 = 2460. An odd remainder loses its half: (800
// - 201) / 2 gives 299. A height of 700 in 600 would give 30 - 50 = -20, so the top edge 30 is
// taken.
TEST(WindowPlacementTest, CentredInTheAreaAndNeverAboveOrLeftOfIt) {
    const struct {
        QSize size;
        QRect area;
        QPoint expected;
    } cases[] = {
        {{200, 100}, {0, 0, 800, 600}, {300, 250}},
        {{201, 101}, {0, 0, 800, 600}, {299, 249}},
        {{200, 100}, {1920, 40, 1280, 984}, {2460, 482}},  // a second screen, a panel above
        {{989, 502}, {0, 0, 800, 600}, {0, 49}},           // wider than the area: its left edge
        {{300, 700}, {0, 30, 800, 600}, {250, 30}},        // taller: its top edge
    };
    for (const auto& c : cases) EXPECT_EQ(CentredIn(c.size, c.area), c.expected);
}

TEST(SkinMessageBoxTest, ButtonsAndCaptionsSpeakTheLanguage) {
    corvane::testing::QtApp();
    struct Case {
        int language;
        const char* ok;
        const char* caption;
    };
    // The caption passed to Build is empty, so the title comes from the kind of message in the
    // run's language. Case 4 shows that the button can read the same in two languages while the
    // title differs.
    for (const Case& c : {Case{3, "Aceptar", "Error"}, Case{4, "OK", "Erreur"}, Case{1, "OK", "Erro"}}) {
        SkinMessageBox box(SkinTexts::ForLanguage(c.language));
        // Build hands the dialog over to the caller. It is only inspected, never executed, so the
        // test does not wait for a click.
        std::unique_ptr<QMessageBox> dialog(
            box.Build("text", "", ports::MsgKind::Error, ports::kMsgOk | ports::kMsgCancel));
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(dialog->icon(), QMessageBox::Critical);
        QStringList texts;
        for (QAbstractButton* b : dialog->buttons()) texts << b->text();
        // The order of the buttons depends on the platform's style, so the text is looked for
        // anywhere in the list.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.ok))) << texts.join('|').toStdString();
    }
    // English has no skin texts, which leaves the button to Qt. A caption that is given is used as
    // it is.
    SkinMessageBox english(SkinTexts::ForLanguage(2));
    std::unique_ptr<QMessageBox> dialog(english.Build("t", "Mine", ports::MsgKind::Warning, ports::kMsgYes));
    EXPECT_EQ(dialog->windowTitle(), "Mine");
    ASSERT_EQ(dialog->buttons().size(), 1);
    EXPECT_EQ(dialog->standardButton(dialog->buttons()[0]), QMessageBox::Yes);  // Qt's own text
    // The message box's own button value travels with the button as a property, separate from Qt's
    // standard button.
    EXPECT_EQ(dialog->buttons()[0]->property("corvaneButton").toUInt(), ports::kMsgYes);
}

}  // namespace
}  // namespace corvane::app

namespace corvane::app {
namespace {

// Calls the crash hooks directly, in the order a crash would, on assistants and exceptions built
// by the test.
class CrashHooksTest : public DataModuleTest {
protected:
    std::unique_ptr<TdmGlobal> MakeIn(int language) {
        Supervisory("Lang", RegValue::Dword(static_cast<std::uint32_t>(language)));
        return Make();
    }
    // Stands in for the user's typing. It can be called again on the same assistant to change the
    // tick between two actions.
    static void Fill(crash::CrashAssistant& send, bool remember) {
        crash::AssistantForm* contact = send.Form("ContactForm");
        contact->Control("CompanyEdit")->text = "Acme";
        contact->Control("LocalEdit")->text = "Porto";
        contact->Control("FoneEdit")->text = "+351 1";
        contact->Control("MemCheck")->checked = remember;
    }
    // Looks for the key and not for its values: as long as nothing was remembered, the key itself
    // must be missing.
    bool Remembered() {
        return registry.KeyExists(RegRoot::CurrentUser, crash::kRememberedContactKey);
    }
};

TEST_F(CrashHooksTest, AssistantFormsAreTranslated) {
    auto dm = MakeIn(4);
    crash::CrashAssistant send = crash::MakeAssistant("SendAssistant");
    // The hook changes the assistant in place, so the forms are read from the same object
    // afterwards.
    dm->OnAssistantCreated(send);
    crash::AssistantForm* contact = send.Form("ContactForm");
    EXPECT_EQ(contact->title, "Contact");
    EXPECT_EQ(contact->message, "Informations du Contact");
    EXPECT_EQ(contact->Control("Label2")->text, "Votre e-mail :");
    EXPECT_EQ(contact->Control("Label5")->text, "Votre téléphone :");
    EXPECT_EQ(contact->Control("MemCheck")->text, "Rappel du registre");
    EXPECT_EQ(contact->Control("ContinueBtn")->text, "Continuer");
    EXPECT_EQ(send.Form("DetailsForm")->Control("SkipBtn")->text, "Ignorer");
    EXPECT_EQ(send.Form("ScrShotForm")->Control("AttachCheck")->text, "Envoyer l\u2019image de l\u2019erreur");
    EXPECT_EQ(send.Form("ScrShotForm")->title, "Screenshot");
}

TEST_F(CrashHooksTest, ExceptionTextsAndFields) {
    auto dm = MakeIn(4);
    crash::CrashException e;
    e.message = "boom";
    e.activeControl = "edIpAddress";
    e.relatedForm = "frmConfiguration";
    dm->OnCrashReport(e);
    EXPECT_EQ(e.texts.at("ContinueBtnTxt"), "Poursuivre l'application");
    EXPECT_EQ(e.texts.at("TitleBar"), "Événement en %appname%");
    EXPECT_EQ(e.texts.at("ExceptMsg"), "Il y a eu un événement inattendu :\nboom");
    // A text added to or dropped from the set changes this count, even where no line here asks for
    // it by name.
    EXPECT_EQ(e.texts.size(), 25u);
    EXPECT_EQ(*e.HeaderField("Active Control"), "edIpAddress");
    EXPECT_EQ(*e.HeaderField("Related Object"), "frmConfiguration");
    // No SQL error was reported before, so the field is left out instead of being empty.
    EXPECT_EQ(e.HeaderField("SQL error"), nullptr);
}

TEST_F(CrashHooksTest, UnknownLanguageShowsTheMessageWithoutIntroduction) {
    auto dm = MakeIn(9);
    crash::CrashException e;
    e.message = "boom";
    dm->OnCrashReport(e);
    EXPECT_EQ(e.texts.at("ExceptMsg"), "boom");
    // The entry exists with an empty text; at() would throw if it were missing.
    EXPECT_EQ(e.texts.at("TitleBar"), "");
}

TEST_F(CrashHooksTest, ContactDataIsRememberedOnlyAfterASend) {
    auto dm = MakeIn(2);
    // Continue without a send: nothing is written, even with "remember me".
    crash::CrashException first;
    first.assistants.push_back(crash::MakeAssistant("SendAssistant"));
    Fill(first.assistants[0], true);
    dm->OnCrashAction(crash::CrashAction::ContinueApplication, first);
    EXPECT_FALSE(Remembered());

    // Send without "remember me": nothing either.
    dm->OnCrashAction(crash::CrashAction::SendBugReport, first);
    // The tick was on at the send and is taken off before the application continues. Nothing is
    // written, so the form's state at the ending action decides, not its state at the send.
    Fill(first.assistants[0], false);
    dm->OnCrashAction(crash::CrashAction::ContinueApplication, first);
    EXPECT_FALSE(Remembered());

    // Send with "remember me", then continue: the three values are written.
    Fill(first.assistants[0], true);
    dm->OnCrashAction(crash::CrashAction::SendBugReport, first);
    dm->OnCrashAction(crash::CrashAction::ShowBugReport, first);  // not an ending action
    // The send alone does not write either; the values wait for the action that ends the dialog.
    EXPECT_FALSE(Remembered());
    dm->OnCrashAction(crash::CrashAction::RestartApplication, first);
    EXPECT_EQ(registry.ReadValue(RegRoot::CurrentUser, crash::kRememberedContactKey, "RememberFone")->AsString(),
              "+351 1");

    // The next send assistant with "remember me" ticked gets them back.
    crash::CrashAssistant next = crash::MakeAssistant("SendAssistant");
    // Ticked before the hook runs, because the hook looks at the box to decide whether to fill the
    // fields.
    next.Form("ContactForm")->Control("MemCheck")->checked = true;
    dm->OnAssistantCreated(next);
    EXPECT_EQ(next.Form("ContactForm")->Control("CompanyEdit")->text, "Acme");
    EXPECT_EQ(next.Form("ContactForm")->Control("LocalEdit")->text, "Porto");
    EXPECT_EQ(next.Form("ContactForm")->Control("FoneEdit")->text, "+351 1");

    // Unticked: the fields stay empty.
    crash::CrashAssistant unticked = crash::MakeAssistant("SendAssistant");
    dm->OnAssistantCreated(unticked);
    // The values are still in the registry at this point; the missing tick alone keeps them out of
    // the form.
    EXPECT_EQ(unticked.Form("ContactForm")->Control("CompanyEdit")->text, "");
}

}  // namespace
}  // namespace corvane::app

#include <QMenu>

#include "app/skin_translator.h"

namespace corvane::app {
namespace {

// Qt builds the edit field's context menu from its own translatable texts. The translator puts the
// skin's in their place; for English it has none, and Qt's "&Paste" shows through.
TEST(SkinTranslatorTest, EditMenuSpeaksTheRunsLanguage) {
    corvane::testing::QtApp();
    struct Case {
        int language;
        const char* paste;
    };
    for (const Case& c : {Case{1, "Colar"}, Case{3, "Pegar"}, Case{4, "Coller"}, Case{2, "&Paste"}}) {
        SkinTranslator translator(SkinTexts::ForLanguage(c.language));
        // Installing does not pass ownership, and the texts are looked up while the menu is being
        // built. The translator therefore has to be in place before the menu and removed before
        // the next round brings its own.
        QCoreApplication::installTranslator(&translator);
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        QCoreApplication::removeTranslator(&translator);
        // Searched for as a part of the text, since Qt may append the shortcut to an action's
        // caption.
        EXPECT_TRUE(texts.join('|').contains(QString::fromUtf8(c.paste))) << texts.join('|').toStdString();
    }
}

}  // namespace
}  // namespace corvane::app

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "crash/report_sender.h"

namespace corvane::app {
namespace {

// The language of a run on a system without a registry of its own comes
// from the machine-wide registry file.
TEST_F(DataModuleTest, LanguageFromTheRegistryFileOfTheMachine) {
    const auto dir = std::filesystem::temp_directory_path() / "corvane-dm-registry";
    // The folder's name is fixed, so whatever an interrupted run left there is cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // registry is created from the file.
    std::ofstream(dir / "HKEY_LOCAL_MACHINE.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "; written by the supervisory software\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\n"
           "\"Lang\"=dword:00000004\n"
           "\"DbPath\"=\"" << (dir / "db").string() << "\"\n";
    // Set just for the creation of the registry and removed at once, so that later tests in the
    // same process do not see it.
    setenv("CORVANE_REGISTRY_DIR", dir.c_str(), 1);
    auto system = platform::CreateSystemRegistry();
    unsetenv("CORVANE_REGISTRY_DIR");

    // The empty function is the message box factory. Without one there is no box to ask, and
    // MsgBox answers 0, which is no button.
    TdmGlobal dm({*system, folders, reporter, {}, [] { return 96; }});
    EXPECT_EQ(dm.LanguageNumber(), 4);
    EXPECT_EQ(dm.DbPath(), (dir / "db").string());
    EXPECT_EQ(dm.CrashText("BTN_CANCEL"), "Annuler");
    EXPECT_EQ(dm.MsgBox("no box", "", ports::MsgKind::Error, ports::kMsgOk, 0), 0u);
    std::filesystem::remove_all(dir);
}

// Values of the wrong type in the supervisory software's key, as a registry
// file can hold them: each falls back to its default, nothing throws.
TEST_F(DataModuleTest, RegistryValuesOfTheWrongTypeGiveTheDefaults) {
    const std::string defaultDb = "/usr/local/share/Brenmoor/Quellon/";
    // Lang is read before DbPath, and the table shows both sides of that. A bad Lang gives
    // language 1 and the default folder even with a good DbPath beside it; a bad DbPath keeps the
    // language already read. The binary Lang holds the same four bytes as the number 3 and is
    // still refused: the type decides, not the bytes.
    const struct {
        const char* name;
        const char* values;  // lines of the key
        int language;
        std::string dbPath;
    } cases[] = {
        {"Lang as a text", "\"Lang\"=\"3\"\n\"DbPath\"=\"/srv/db\"\n", 1, defaultDb},
        {"Lang as binary bytes", "\"Lang\"=hex:03,00,00,00\n\"DbPath\"=\"/srv/db\"\n", 1, defaultDb},
        {"Lang as a 64-bit number", "\"Lang\"=hex(b):03,00,00,00,00,00,00,00\n", 1, defaultDb},
        {"Lang as a list of texts", "\"Lang\"=hex(7):33,00,00,00,00,00\n", 1, defaultDb},
        {"Lang too short for a number", "\"Lang\"=hex(4):03,00\n", 1, defaultDb},
        {"Lang that does not parse", "\"Lang\"=dword:zz\n\"DbPath\"=\"/srv/db\"\n", 1, defaultDb},
        {"DbPath as a number", "\"Lang\"=dword:00000003\n\"DbPath\"=dword:00000005\n", 3, defaultDb},
        {"DbPath as binary bytes", "\"Lang\"=dword:00000002\n\"DbPath\"=hex:2f,00,73,00\n", 2, defaultDb},
        {"DbPath as a list of texts", "\"Lang\"=dword:00000004\n\"DbPath\"=hex(7):2f,00,00,00,00,00\n", 4,
         defaultDb},
        {"DbPath as an odd number of text bytes", "\"Lang\"=dword:00000002\n\"DbPath\"=hex(1):2f\n", 2,
         defaultDb},
        {"DbPath empty", "\"Lang\"=dword:00000002\n\"DbPath\"=\"\"\n", 2, defaultDb},
        {"both right", "\"Lang\"=dword:00000003\n\"DbPath\"=\"/srv/db\"\n", 3, "/srv/db"},
    };
    const auto dir = std::filesystem::temp_directory_path() / "corvane-dm-wrong-types";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an empty folder, so no file of the round before can answer for
        // it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "HKEY_LOCAL_MACHINE.reg")
            << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\n"
            << c.values;
        setenv("CORVANE_REGISTRY_DIR", dir.c_str(), 1);
        auto system = platform::CreateSystemRegistry();
        unsetenv("CORVANE_REGISTRY_DIR");
        // The fake folders belong to the fixture and would otherwise gather entries over the
        // rounds.
        folders.created.clear();
        // Declared outside the macro, which runs its statement in a block of its own, and after
        // the registry, so that it is destroyed before it.
        std::unique_ptr<TdmGlobal> dm;
        ASSERT_NO_THROW(dm = std::make_unique<TdmGlobal>(
                            TdmGlobal::Services{*system, folders, reporter, {}, [] { return 96; }}));
        EXPECT_EQ(dm->LanguageNumber(), c.language);
        EXPECT_EQ(dm->DbPath(), c.dbPath);
        // The log folder does not come from this key and stays the same in every case.
        EXPECT_EQ(dm->ErrorLogFolder(), "/home/u/.local/share/Brenmoor/ErrorLog/");
    }
    std::filesystem::remove_all(dir);
}

TEST(DesktopReportSenderTest, NothingGoesOutOverPlainHttpAndNothingWithoutAMailbox) {
    corvane::testing::QtApp();
    crash::DesktopReportSender sender("http://127.0.0.1:9/bugreport", "", "/nonexistent", "/nonexistent/upload.so");
    crash::OutgoingReport report;
    report.reportFileName = "bugreport.txt";
    report.reportText = "x";
    // The report has a name and a text, and the answer is still false: Send tells by its result
    // that nothing went out.
    EXPECT_FALSE(sender.Send(report));
}

}  // namespace
}  // namespace corvane::app

#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QStyle>
#include <QVBoxLayout>

#include "app/skin.h"
#include "app/skin_style.h"
#include "support/skin_applied.h"

namespace corvane::app {
namespace {

// Makes an opaque colour whatever the top byte holds, so that it compares equal to the opaque
// palette colours.
QColor Colour(QRgb rgb) { return QColor::fromRgb(rgb); }

TEST(SkinTest, EveryControlTakesTheSkinsFontTextColourAndTheColoursOfItsKind) {
    // Declared first, so the widgets below are made under the skin and destroyed before it goes.
    const corvane::testing::SkinApplied skin;
    EXPECT_NE(dynamic_cast<SkinStyle*>(QApplication::style()), nullptr);

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel("text");
    auto* edit = new QLineEdit;
    auto* button = new QPushButton("text");
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(button);
    dialog.ensurePolished();
    // Fonts and palettes are set when a widget is polished, which Qt does at its first showing.
    // These are never shown, so it is asked for here.
    for (QWidget* w : std::initializer_list<QWidget*>{label, edit, button}) w->ensurePolished();

    EXPECT_EQ(label->font().family(), "Arial");
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), Colour(kSkinTextColour));
    EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), Colour(kSkinTextColour));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), Colour(0xFFE9EEF3));
    EXPECT_EQ(label->palette().color(QPalette::Window), Colour(0xFFE9EEF3));  // the dialog's, inherited
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), Colour(0xFFFFFFFF));
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), Colour(0xFFEEF1F4));
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text), Colour(0xFF8B96A1));
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), Colour(0xFF8B96A1));
    QTableView grid;
    grid.ensurePolished();
    EXPECT_EQ(grid.palette().color(QPalette::Active, QPalette::Highlight), Colour(0xFF3A77B4));
    EXPECT_EQ(grid.palette().color(QPalette::Active, QPalette::HighlightedText), Colour(0xFFFFFFFF));
    // A style hint is a plain int; the cast gives back the colour's 32 bits.
    EXPECT_EQ(QColor::fromRgba(static_cast<QRgb>(grid.style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, &grid))),
              Colour(0xFFC9D4DF));
}

// The sizes the windows' layouts are made with: a button's caption has at
// least 18 pixels within 5 of border and padding above and below, 13 beside
// it; a group box's contents start below its title.
TEST(SkinTest, ButtonsFieldsAndGroupBoxesHaveTheSkinsSizes) {
    const corvane::testing::SkinApplied skin;
    QPushButton button("Save Changes");
    const int caption = button.fontMetrics().size(Qt::TextShowMnemonic, "Save Changes").width();
    // 26 is twice the 13 pixels beside the caption, 10 twice the 5 above and below. A font 15
    // pixels high gives max(15, 18) + 10 = 28.
    EXPECT_EQ(button.sizeHint(), QSize(caption + 26, std::max(button.fontMetrics().height(), 18) + 10));
    QLineEdit edit;  // its line, a pixel of margin, 3 of border and padding above and below
    // A font 16 pixels high gives 16 + 2 + 6 = 24; one below 14 is counted as 14 and gives 22.
    EXPECT_EQ(edit.sizeHint().height(), std::max(edit.fontMetrics().height(), 14) + 2 + 6);
    QGroupBox box("Basic Configuration");
    new QVBoxLayout(&box);
    box.ensurePolished();
    // One pixel for the border on three sides, and 17 at the top to leave room for the title.
    EXPECT_EQ(box.contentsMargins(), QMargins(1, 17, 1, 1));
}

// What a button looks like: its border, its gradient, the pressed fill, the
// blue border under the mouse.
TEST(SkinTest, AButtonIsDrawnWithTheSkinsBorderGradientAndPressedFill) {
    const corvane::testing::SkinApplied skin;
    QPushButton button("OK");
    button.resize(100, 30);
    // Draws the button anew at each call, so a pixel read after setDown shows the pressed state.
    // Grabbing works without a window on the screen.
    const auto pixel = [&button](int x, int y) { return button.grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(pixel(0, 15), Colour(0xFF7E93A8));  // the border at the middle of the left side
    // Four pixels from the left stays inside the border and clear of the centred caption; 2 and 27
    // lie near the two ends of the height of 30.
    const QColor top = pixel(4, 2), bottom = pixel(4, 27);
    EXPECT_GT(top.lightness(), bottom.lightness());  // the gradient darkens downwards
    button.setDown(true);
    EXPECT_EQ(pixel(4, 15), Colour(0xFFC0CEDC));
}

// A header's labels are drawn in its own face, a highlighted one too, and
// measured in it: a section's size hint is its label's width in that face
// and the same padding, however long the label (a bold measure would grow
// with it).
TEST(SkinTest, HeaderLabelsAreMeasuredAndDrawnInTheHeadersOwnFace) {
    const corvane::testing::SkinApplied skin;
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"MAC", "MAC Address of the converter"});
    QTableView grid;
    grid.setModel(&model);
    grid.resize(600, 200);
    QHeaderView& header = *grid.horizontalHeader();
    header.resizeSection(1, 300);
    // What remains of the size hint once the label's width in the header's own font is taken off.
    // A bolder measure would leave more for the long label than for "MAC".
    const auto padding = [&header, &model](int column) {
        return header.sectionSizeHint(column) -
               header.fontMetrics().size(0, model.headerData(column, Qt::Horizontal).toString()).width();
    };
    EXPECT_EQ(padding(0), padding(1));

    // Takes the first section alone, the one whose column is selected below.
    const auto drawn = [&header] { return header.grab(QRect(0, 0, header.sectionSize(0), header.height())).toImage(); };
    header.setHighlightSections(false);
    // Taken before anything is selected, as the picture to compare with.
    const QImage plain = drawn();
    header.setHighlightSections(true);
    grid.selectColumn(0);
    // Compared by hand inside EXPECT_TRUE, so that a failure prints the sentence and not the
    // images.
    EXPECT_TRUE(drawn() == plain) << "a highlighted label is drawn as a plain one";
}

}  // namespace
}  // namespace corvane::app
