// The progress, password and search-by-IP windows.
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "lang/language.h"
#include "lang/tables/tables.h"
#include "ui/busy_bar.h"
#include "ui/insert_ip_window.h"
#include "ui/login_window.h"
#include "ui/progress_window.h"
#include "ui_insert_ip_window.h"
#include "ui_login_window.h"
#include "windows_fixture.h"

namespace corvane::ui {
namespace {

using Progress = WindowsFixture;
using Login = WindowsFixture;
using InsertIp = WindowsFixture;

// The program's progress window is made only when an operation first shows
// progress, once, above its owner; it goes with its owner, or with the
// on-demand object when that goes first.
TEST_F(Progress, OnDemandIsMadeAtTheFirstOperationOnceAboveItsOwner) {
    auto owner = std::make_unique<QWidget>();
    {
        ProgressWindowOnDemand progress(*dm);
        progress.SetOwner(owner.get());
        EXPECT_FALSE(progress.IsCancelled());
        progress.Finish();  // nothing shown, nothing to finish
        EXPECT_EQ(progress.Made(), nullptr);

        progress.SetText("Searching...");
        TProgresso* made = progress.Made();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->parentWidget(), owner.get());
        EXPECT_TRUE(made->isWindow());
        EXPECT_TRUE(made->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(made->Text(), "Searching...");
        progress.ShowNonModal();
        EXPECT_EQ(progress.Made(), made);
        EXPECT_TRUE(made->isVisible());
        progress.Finish();
        EXPECT_FALSE(made->isVisible());
        EXPECT_FALSE(progress.IsCancelled());
    }
    EXPECT_TRUE(owner->findChildren<TProgresso*>().isEmpty());

    // The owner goes first and takes the window with it; the on-demand
    // object then has nothing left to delete.
    ProgressWindowOnDemand progress(*dm);
    progress.SetOwner(owner.get());
    progress.SetText("Searching...");
    ASSERT_NE(progress.Made(), nullptr);
    owner.reset();
    EXPECT_EQ(progress.Made(), nullptr);
}

TEST_F(Progress, MessagesBarsAndSize) {
    TProgresso progress(*dm);
    auto* label = progress.findChild<QLabel*>("Label1");
    auto* cancel = progress.findChild<QPushButton*>("btnCancel");
    auto* bar = progress.findChild<QProgressBar*>("BarProgress");
    auto* infinite = progress.findChild<QProgressBar*>("BarInfinite");
    ASSERT_TRUE(label && cancel && bar && infinite);
    EXPECT_EQ(progress.Text(), "Sending data... please wait");  // translated by component name
    EXPECT_EQ(cancel->text(), "Cancel");

    progress.SetLabelNumber(6);
    EXPECT_EQ(progress.Text(), "Waiting connection...");
    progress.SetLabelNumber(-1);
    progress.SetText("Searching...");
    progress.SetLabelNumber(-1);  // a second -1 changes nothing
    EXPECT_EQ(progress.Text(), "Searching...");
    progress.SetLabelNumber(7);
    EXPECT_EQ(progress.Text(), "Connecting to '%s'. Please wait...");  // shown unchanged

    progress.SetInfinite(true);
    progress.ShowNonModal();
    EXPECT_TRUE(infinite->isVisible());
    EXPECT_FALSE(bar->isVisible());
    // The busy bar draws its own frames while it is shown, and only then.
    auto* busy = qobject_cast<BusyBar*>(infinite);
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->Animating());

    // Its size is its contents' alone: the user cannot resize it (its
    // smallest and largest sizes are the size it has).
    const auto fixedSize = [&progress] {
        return progress.minimumSize() == progress.size() && progress.maximumSize() == progress.size();
    };
    EXPECT_TRUE(fixedSize());

    // Without the Cancel button the window ends 20 pixels below the bar.
    progress.SetCancelVisible(false);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(progress.height(), bar->y() + bar->height() + 20);
    EXPECT_TRUE(fixedSize());
    progress.SetCancelVisible(true);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(progress.height(), cancel->y() + cancel->height() + 20);
    EXPECT_TRUE(fixedSize());

    // Never narrower than designed; as wide as a long message needs.
    const int designWidth = 205;  // the form's width
    progress.SetText("x");
    EXPECT_EQ(progress.width(), designWidth);
    EXPECT_TRUE(fixedSize());
    progress.SetText(std::string(120, 'W'));
    EXPECT_EQ(progress.width(), label->width() + 20);
    EXPECT_GT(progress.width(), designWidth);
    EXPECT_EQ(label->x(), progress.width() / 2 - label->width() / 2);
    EXPECT_TRUE(fixedSize());
    progress.resize(progress.width() + 50, progress.height() + 50);  // as a window manager would ask
    EXPECT_TRUE(fixedSize());
    progress.Finish();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(busy->Animating());
}

// The message line's font is the form's: "MS Sans Serif", 15 pixels high,
// or the nearest the platform has.
TEST_F(Progress, TheMessageLinesFontIsTheForms) {
    TProgresso progress(*dm);
    const QFont font = progress.findChild<QLabel*>("Label1")->font();
    EXPECT_EQ(font.pixelSize(), 15);
    ASSERT_FALSE(font.families().isEmpty());
    EXPECT_EQ(font.families().first(), "MS Sans Serif");
    EXPECT_EQ(font.styleHint(), QFont::SansSerif);
}

TEST_F(Progress, CancelByButtonEscOrCloseAndNotByFinish) {
    TProgresso progress(*dm);
    int notified = 0;
    progress.OnCancel = [&](TProgresso&) { ++notified; };
    progress.SetCancelVisible(true);

    progress.ShowNonModal();
    EXPECT_FALSE(progress.IsCancelled());
    QTest::mouseClick(progress.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());  // the caller ends its work, then finishes
    progress.Finish();
    EXPECT_EQ(notified, 1);

    progress.ShowNonModal();
    EXPECT_FALSE(progress.IsCancelled());  // a new show starts uncancelled
    QKeyEvent shiftEsc(QEvent::KeyRelease, Qt::Key_Escape, Qt::ShiftModifier);
    QApplication::sendEvent(&progress, &shiftEsc);
    EXPECT_FALSE(progress.IsCancelled());
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&progress, &esc);
    EXPECT_TRUE(progress.IsCancelled());
    progress.Finish();
    EXPECT_EQ(notified, 2);

    // Closed by the user: a cancel, also after an earlier Finish.
    progress.ShowNonModal();
    progress.close();
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(notified, 3);

    progress.ShowNonModal();
    progress.Finish();
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_EQ(notified, 3);
}

// Cancel (what the main window asks for when the user types Esc in it) does
// what the Cancel button does, and only while the window shows that button.
TEST_F(Progress, CancelActsOnlyWhileTheCancelButtonShows) {
    TProgresso progress(*dm);
    int notified = 0;
    progress.OnCancel = [&](TProgresso&) { ++notified; };
    EXPECT_FALSE(progress.Cancel()) << "not shown";

    progress.SetCancelVisible(false);  // connecting, or the wait after a restart
    progress.ShowNonModal();
    EXPECT_FALSE(progress.Cancel());
    EXPECT_FALSE(progress.IsCancelled());
    progress.Finish();

    progress.SetCancelVisible(true);  // a search
    progress.ShowNonModal();
    EXPECT_TRUE(progress.Cancel());
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());  // the caller ends its work, then finishes
    EXPECT_EQ(notified, 1);
    progress.Finish();
    EXPECT_FALSE(progress.Cancel()) << "finished";
    EXPECT_EQ(notified, 1);

    // The program's window, made on demand.
    ProgressWindowOnDemand onDemand(*dm);
    EXPECT_FALSE(onDemand.Cancel()) << "not made";
    onDemand.SetCancelVisible(true);
    onDemand.ShowNonModal();
    EXPECT_TRUE(onDemand.Cancel());
    EXPECT_TRUE(onDemand.IsCancelled());
    onDemand.Finish();
}

// The progress window leaves the keyboard where it is when it shows; where
// the platform makes it active all the same (Qt's offscreen platform does),
// the window it stays above is active again once it is finished.
TEST_F(Progress, TheKeyboardStaysWithOrGoesBackToItsOwner) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    TProgresso progress(*dm, &owner);
    EXPECT_TRUE(progress.testAttribute(Qt::WA_ShowWithoutActivating));
    for (const bool cancelVisible : {true, false}) {
        SCOPED_TRACE(cancelVisible);
        progress.SetCancelVisible(cancelVisible);
        progress.ShowNonModal();
        progress.Finish();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &owner);
    }
}

TEST_F(Login, EmptyPasswordIsRefusedAndTheFieldStartsEmptyEachTime) {
    TfrmLogin login(*dm);
    EXPECT_EQ(login.windowTitle(), "Password");
    EXPECT_EQ(login.Form().Button1->text(), "Cancel");
    EXPECT_EQ(login.Form().Button->text(), "OK");
    EXPECT_EQ(login.Form().PasswordEdit->maxLength(), 8);

    WhenModal([this](QWidget& window) {
        auto& form = static_cast<TfrmLogin&>(window).Form();
        form.Button->click();  // empty: refused, the window stays
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].text, " Senha não pose ser nula");
        EXPECT_EQ(messages->shown[0].caption, "Error");
        EXPECT_EQ(messages->shown[0].kind, ports::MsgKind::Error);
        QTest::keyClicks(form.PasswordEdit, "   ");  // blanks are a password too
        form.Button->click();
    });
    ASSERT_EQ(login.exec(), QDialog::Accepted);
    EXPECT_EQ(login.GetPassword(), "   ");

    WhenModal([](QWidget& window) {
        auto& form = static_cast<TfrmLogin&>(window).Form();
        EXPECT_TRUE(form.PasswordEdit->text().isEmpty());
        QTest::keyClicks(form.PasswordEdit, "123456789");
        EXPECT_EQ(form.PasswordEdit->text(), "12345678");  // a ninth character cannot be typed
        form.Button1->click();
    });
    EXPECT_EQ(login.exec(), QDialog::Rejected);
    EXPECT_EQ(login.GetPassword(), "   ");  // the last accepted one
}

// The message of an empty password opens in front of the password window.
TEST_F(Login, TheEmptyPasswordMessageOpensInFrontOfTheWindow) {
    TfrmLogin login(RealBoxes());
    BoxWatcher box([&login] { EXPECT_TRUE(login.isVisible()); });
    WhenModal([](QWidget& window) {
        auto& form = static_cast<TfrmLogin&>(window).Form();
        form.Button->click();  // empty: the message, then the window again
        form.Button1->click();
    });
    EXPECT_EQ(login.exec(), QDialog::Rejected);
    EXPECT_EQ(box.seen.text, " Senha não pose ser nula");
    box.ExpectInFront();
}

// The password window opens centred on the desktop, wherever the main
// window is.
TEST_F(Login, OpensCentredOnTheDesktopNotOnTheMainWindow) {
    QWidget main;
    main.setGeometry(20, 30, 300, 200);
    main.show();
    TfrmLogin login(*dm, &main);
    QPoint centre;
    QRect desktop;
    WhenModal([&](QWidget& window) {
        centre = window.frameGeometry().center();
        desktop = window.screen()->availableGeometry();
        static_cast<TfrmLogin&>(window).Form().Button1->click();
    });
    login.exec();
    EXPECT_LE((centre - desktop.center()).manhattanLength(), 2) << centre.x() << "," << centre.y();
}

TEST_F(Login, OnlyCharactersAConverterCanHoldCanBeTyped) {
    TfrmLogin login(*dm);
    QLineEdit& edit = *login.Form().PasswordEdit;
    edit.insert(QString::fromUtf8("aé€"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("aé€"));
    edit.insert(QString::fromUtf8("Ā"));  // no Windows-1252 form: refused
    EXPECT_EQ(edit.text(), QString::fromUtf8("aé€"));
}

TEST_F(InsertIp, TranslatedAndCentred) {
    TInsertIP window(*dm);
    EXPECT_EQ(window.windowTitle(), "IP Search");
    auto& form = window.Form();
    EXPECT_EQ(form.Label->text(), "Enter IP address: (Eg. 192.168.127.254)");
    EXPECT_EQ(form.Button1->text(), "Cancel");
    EXPECT_EQ(form.Button->text(), "Ok");
    const int w = form.Panel->width();
    EXPECT_EQ(form.Button1->x(), w / 2 + 5);
    EXPECT_EQ(form.Button->x(), w / 2 - form.Button->width() - 5);
    EXPECT_EQ(form.Edit->x(), w / 2 - form.Edit->width() / 2);
    EXPECT_EQ(form.Panel->x(), window.width() / 2 - w / 2);
    QTest::keyClicks(form.Edit, " 10.0.0.5 ");
    EXPECT_EQ(window.GetIpText(), " 10.0.0.5 ");  // unchanged, not trimmed
}

// The prompt is shown whole, on one line, centred in the panel, in every
// language; the panel, the field and the buttons stay inside the window.
TEST_F(InsertIp, ThePromptIsWholeAndCentredInEveryLanguage) {
    for (const int language : {lang::kPortuguese, lang::kEnglish, lang::kSpanish, lang::kFrench}) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        TInsertIP window(*dm);
        auto& form = window.Form();
        const QLabel& label = *form.Label;
        const QString prompt =
            QString::fromStdString(lang::Language(lang::InsertIpWindowTexts(), language).GetText("Label"));
        ASSERT_FALSE(prompt.isEmpty());
        EXPECT_EQ(label.text(), prompt);
        EXPECT_LE(label.fontMetrics().horizontalAdvance(prompt), label.contentsRect().width());
        const QRect inside = form.Panel->contentsRect();
        for (const QWidget* control : {static_cast<const QWidget*>(&label), static_cast<const QWidget*>(form.Edit),
                                       static_cast<const QWidget*>(form.Button),
                                       static_cast<const QWidget*>(form.Button1)}) {
            EXPECT_TRUE(inside.contains(control->geometry())) << control->objectName().toStdString();
        }
        EXPECT_TRUE(window.rect().contains(form.Panel->geometry()));
        EXPECT_EQ(label.x(), form.Panel->width() / 2 - label.width() / 2);
        EXPECT_EQ(form.Panel->x(), window.width() / 2 - form.Panel->width() / 2);
        EXPECT_EQ(window.minimumSize(), window.maximumSize());  // still of a fixed size
    }
}

}  // namespace
}  // namespace corvane::ui
