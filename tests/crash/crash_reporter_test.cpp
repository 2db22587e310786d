/*
 * Drives the crash reporter from an error to its end with a scripted user interface, a recording
 * sender, an in-memory registry and real files below a temporary folder. Errors enter through the
 * data module's ReportError, through direct calls such as ShowException and HandleFreeze, or as
 * exceptions thrown while the event loop delivers an event. The reporter saves a report, asks
 * ScriptedUi for a choice and acts on it through the sender or a control callback. The tests then
 * compare what those doubles recorded with the files left on disk. The fixture must attach the
 * reporter to the shared application before events run and detach it before deleting it. The last
 * tests use the real screenshot editor, assistant dialog and desktop sender.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QBuffer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <sys/mount.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crash/bug_report.h"
#include "crash/crash_screenshot_editor.h"
#include "crash/crash_reporter.h"
#include "crash/executable_checksum.h"
#include "app/data_module.h"
#include "crash/guarded_application.h"
#include "fakes/app_fakes.h"
#include "platform/registry/registry_memory.h"
#include "platform/system/private_files.h"
#include "fakes/recording_message_box.h"
#include "support/file_text.h"

namespace corvane::crash {
namespace {

using platform::RegRoot;
using platform::RegValue;

// One application object serves the whole test process, because Qt allows a single
// QCoreApplication at a time. It is made on the first call, so a test that touches widgets or
// events without the fixture has to call this first.
GuardedApplication& App() {
    // QApplication takes argc by reference and keeps using argc and argv for as long as it lives,
    // so these have to be static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "corvane-crash-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics may already be gone.
    static auto* app = new GuardedApplication(argc, argv);
    return *app;
}

using corvane::testing::ReadFile;
const auto& Count = corvane::testing::CountOf;

// Folders below a fresh temporary folder, created for real.
class TempFolders : public corvane::testing::FakeFolders {
public:
    explicit TempFolders(std::filesystem::path root) : root_(std::move(root)) {}
    // An id other than UserAppData gives the "common" folder. With root_ as /tmp/x, user data goes
    // below /tmp/x/user, which is where the report path checked in the first fixture test begins.
    std::string SpecialFolder(platform::SpecialFolderId id) override {
        return (root_ / (id == platform::SpecialFolderId::UserAppData ? "user" : "common")).string();
    }
    bool DirectoryExists(const std::string& path) override { return std::filesystem::is_directory(path); }
    bool CreateDirectories(const std::string& path) override {
        std::error_code ec;
        // create_directories returns false when the folder was already there, so the second check
        // turns that case into success. The error_code overload makes a real failure come back as
        // false instead of as an exception.
        return std::filesystem::create_directories(path, ec) || DirectoryExists(path);
    }
    bool CreatePrivateDirectories(const std::string& path) override { return platform::CreatePrivateFolders(path); }

private:
    std::filesystem::path root_;
};

// The exception box and assistant, scripted.
class ScriptedUi : public CrashUi {
public:
    // Records the exception and its text before choosing, then takes the next scripted action from
    // the front of the queue. An empty queue means continue, so a test that scripts nothing cannot
    // loop in the box. After a send the box comes back and asks again, which is why the scripts
    // put ContinueApplication behind SendBugReport.
    CrashAction ShowExceptionBox(const CrashException& exception, const std::string& reportText) override {
        boxes.push_back(exception);
        reports.push_back(reportText);
        log.push_back("box");
        if (actions.empty()) return CrashAction::ContinueApplication;
        const CrashAction next = actions.front();
        actions.pop_front();
        return next;
    }
    // The copies are taken before fill runs, so assistantsSeen and screenshotsSeen hold what the
    // reporter prepared, not what the scripted user typed or drew. Without a fill function the
    // call counts as cancelled and returns false, and editScreenshot is not reached either.
    bool RunAssistant(CrashAssistant& assistant, QImage& screenshot) override {
        assistantsSeen.push_back(assistant);
        screenshotsSeen.push_back(screenshot);
        if (!fill) return false;
        fill(assistant);
        if (editScreenshot) editScreenshot(screenshot);
        return true;
    }
    void ShowMessage(const std::string& title, const std::string& text) override {
        messages.push_back(title + "|" + text);
    }
    // The title and text are kept together for exact comparison, while the shared log gets the
    // text alone, which is enough to check the order against the boxes. An empty text is the call
    // that ends the progress display.
    void ShowProgress(const std::string& title, const std::string& text) override {
        progress.push_back(title + "|" + text);
        log.push_back("progress:" + text);
    }
    void ShowPleaseWait(const std::string& title, const std::string& text) override {
        pleaseWait.push_back(title + "|" + text);
        log.push_back("wait:" + text);
        // The reporter calls once with a text to show the box and once with an empty text to take
        // it away. The hook belongs to the first call, so it acts while the report is still being
        // made.
        if (!text.empty() && onPleaseWait) onPleaseWait();
        // Measured after the hook, so anything the hook saved would be counted. The result says
        // something only when the test has set waitedFile, because a path that cannot be measured
        // also gives 0.
        if (!text.empty()) reportSizeWhileWaiting = FileSize(waitedFile);
    }
    // On failure file_size returns the largest value of its type, not 0. Checking ec turns a
    // report file that does not exist yet into size 0, which is what the please-wait test compares
    // with.
    static std::uintmax_t FileSize(const std::string& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : size;
    }

    std::deque<CrashAction> actions;
    std::function<void(CrashAssistant&)> fill;
    std::function<void(QImage&)> editScreenshot;
    std::function<void()> onPleaseWait;  // what happens while the box draws
    std::vector<QImage> screenshotsSeen;
    std::vector<std::string> pleaseWait;
    std::vector<std::string> log;  // every call, in order
    std::string waitedFile;  // the bug-report file, measured when the box shows
    std::uintmax_t reportSizeWhileWaiting = 0;
    std::vector<CrashException> boxes;
    std::vector<std::string> reports;
    std::vector<CrashAssistant> assistantsSeen;
    std::vector<std::string> messages;
    std::vector<std::string> progress;
};

// Records what would be sent. Like a real sender it finishes later, from
// the event loop, after telling its steps.
class RecordingSender : public BugReportSender {
public:
    // Nothing is called back from inside StartSend. The steps, the event counter and the result
    // are queued in that order with zero delay, so they arrive once the caller runs an event loop.
    // A reporter that merely blocked after this call would see neither a step nor the result.
    void StartSend(const OutgoingReport& report, Progress progress, Done done) override {
        sent.push_back(report);
        // Noted at the start of a send, so a test can tell that the report file was still there
        // and was deleted later. It stays false when the test has not named a file.
        fileExistedWhileSending.push_back(!bugReportFile.empty() && std::filesystem::exists(bugReportFile));
        // The steps and the callback are copied into the lambda, since the parameter is gone when
        // the timer fires and a test may put other steps in place for its next send.
        QTimer::singleShot(0, [progress, s = steps] {
            for (SendStep step : s) progress(step);
        });
        // Events that are not the sender's keep coming while it works.
        QTimer::singleShot(0, [this] { ++eventsWhileSending; });
        // succeed and outcome are read when the timer fires, not when the send starts. With
        // succeed false the result is NotSent whatever outcome holds.
        QTimer::singleShot(0, [this, done] { done(succeed ? outcome : SendOutcome::NotSent); });
    }
    std::vector<OutgoingReport> sent;
    std::vector<bool> fileExistedWhileSending;
    std::vector<SendStep> steps = {SendStep::Connecting, SendStep::SendingAttachments};
    std::string bugReportFile;
    int eventsWhileSending = 0;
    bool succeed = true;
    SendOutcome outcome = SendOutcome::Uploaded;  // when it succeeds
};

// Each test gets a new reporter, registry, user interface and sender, but they share the one
// application. That makes the attaching in SetUp and the detaching in TearDown part of the
// contract: events delivered in between find the reporter through the application.
class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The folder is named after the running test, so tests do not see each other's report
        // files. The name is the same on each run, so what an aborted run left is removed first.
        // The fatal-fault test depends on this fixed name too.
        root_ = std::filesystem::temp_directory_path() /
                ("corvane-crash-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root_);
        folders_ = std::make_unique<TempFolders>(root_);
        // The callback notes the action in controlled_ in place of ending or restarting the
        // process, so a test can go on and look at what the reporter asked for.
        reporter_ = std::make_unique<QtCrashReporter>(registry_, ui_, sender_, CrashReporterSettings{},
                                                      [this](CrashAction a) { controlled_.push_back(a); });
        App().SetCrashReporter(reporter_.get());
    }
    // The order follows who refers to whom. The application lets go of the reporter first, then
    // the data module goes, which was built with references to the reporter and the folders, then
    // the reporter itself. The folder is deleted last, when neither object is left to write to it.
    void TearDown() override {
        App().SetCrashReporter(nullptr);
        dm_.reset();
        reporter_.reset();
        std::filesystem::remove_all(root_);
    }

    // Chooses the language of the run by its number in the registry. The tests expect Portuguese
    // texts for 1, English for 2, Spanish for 3 and French for 4, while 9 has no crash texts. The
    // value is written before the data module is built, so it is in place from the module's first
    // look.
    void MakeDataModule(int language) {
        registry_.CreateKey(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry_.WriteValue(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                             RegValue::Dword(static_cast<std::uint32_t>(language)));
        dm_ = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry_, *folders_, *reporter_,
            [](const app::SkinTexts&) { return std::make_unique<corvane::fakes::RecordingMessageBox>(); },
            [] { return 96; }});
    }

    std::string BugReportText() { return ReadFile(reporter_->BugReportFile()); }

    // Lets the event loop deliver what was posted, until the box was shown.
    void DeliverUntilBoxes(std::size_t count) {
        // The limit of 1000 rounds turns a lost exception into a failed check instead of a hang.
        // processEvents does not wait for new events, so the rounds pass quickly, and callers must
        // still check the number of boxes afterwards.
        for (int i = 0; i < 1000 && ui_.boxes.size() < count; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    std::filesystem::path root_;
    platform::InMemoryRegistry registry_;
    std::unique_ptr<TempFolders> folders_;
    ScriptedUi ui_;
    RecordingSender sender_;
    std::vector<CrashAction> controlled_;
    std::unique_ptr<QtCrashReporter> reporter_;
    std::unique_ptr<app::TdmGlobal> dm_;
};

TEST_F(CrashReporterTest, ExceptionInASlotIsReportedWithTheTranslatedIntroduction) {
    MakeDataModule(2);
    QObject target;
    // The exception is thrown while the event loop delivers the timer, not in a call made by the
    // test. It therefore has to be caught around event delivery and handed to the reporter that
    // SetUp attached.
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("slot failed"); });
    DeliverUntilBoxes(1);

    ASSERT_EQ(ui_.boxes.size(), 1u);
    const CrashException& e = ui_.boxes[0];
    EXPECT_EQ(e.Text("TitleBar"), "Occurrence in Corvane");
    EXPECT_EQ(e.Text("ExceptMsg"), "There was an unexpected occurrence:\nslot failed");
    EXPECT_EQ(e.Text("ContinueBtnTxt"), "Continue application");

    const std::string file = BugReportText();
    EXPECT_EQ(reporter_->BugReportFile(), (root_ / "user/Brenmoor/ErrorLog/bugreport.txt").string());
    // rfind with position 0 can match at the very start only, so this asks whether the file begins
    // with the field, without searching the rest of the text.
    EXPECT_EQ(file.rfind("date/time", 0), 0u);
    for (const char* field : {"computer name", "user name", "operating system", "executable",
                              "exception class", "exception message     : slot failed",
                              "Database Path         : "}) {
        EXPECT_NE(file.find(field), std::string::npos) << field;
    }
    EXPECT_NE(file.find("std::runtime_error"), std::string::npos);
    EXPECT_NE(file.find("failing thread:"), std::string::npos);
    EXPECT_NE(file.find("\nmodules:\n"), std::string::npos);
    EXPECT_NE(file.find("libQt6Core"), std::string::npos);
    EXPECT_NE(file.find("\nhardware:\nprocessors: "), std::string::npos);
    // This error came without a database code, so the field must be left out altogether and not
    // written with an empty value.
    EXPECT_EQ(file.find("SQL error"), std::string::npos);
    EXPECT_TRUE(controlled_.empty());  // continued
}

TEST_F(CrashReporterTest, TheFocusedControlIsNamedInTheReport) {
    MakeDataModule(2);
    QWidget window;
    window.setObjectName("frmConfiguration");
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("edIpAddress");
    window.show();
    // Qt gives a widget the keyboard focus only when its window is the active one, so activation
    // comes before setFocus. The assertion below stops the test if the focus did not arrive, since
    // the field name in the report would then prove nothing.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    QTimer::singleShot(0, edit, [] { throw RelatedObjectError("bad address", "frmConfiguration", true); });
    DeliverUntilBoxes(1);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(*ui_.boxes[0].HeaderField("Active Control"), "edIpAddress");
    EXPECT_EQ(*ui_.boxes[0].HeaderField("Related Object"), "frmConfiguration");
    EXPECT_NE(BugReportText().find("Active Control        : edIpAddress"), std::string::npos);
}

// A report made while the password field has the focus names the field,
// never what is typed in it; the screenshot shows the field's dots.
TEST_F(CrashReporterTest, APasswordInTheFocusedFieldStaysOutOfTheReport) {
    MakeDataModule(2);
    QWidget window;
    window.setObjectName("frmLogin");
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("PasswordEdit");
    edit->setEchoMode(QLineEdit::Password);
    edit->setText("s3cretPw");
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    QTimer::singleShot(0, edit, [] { throw std::runtime_error("login failed"); });
    DeliverUntilBoxes(1);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(*ui_.boxes[0].HeaderField("Active Control"), "PasswordEdit");
    const std::string report = BugReportText();
    EXPECT_NE(report.find("Active Control        : PasswordEdit"), std::string::npos);
    EXPECT_EQ(report.find("s3cretPw"), std::string::npos);
    // The box receives the header fields as data of their own, apart from the saved text, so they
    // are searched as well. The password could otherwise reach the box without showing up in the
    // file.
    for (const auto& [name, value] : ui_.boxes[0].header) EXPECT_EQ(value.find("s3cretPw"), std::string::npos) << name;
}

// A code of "0" stands for no database error and adds no field. The first two calls share a
// message but stand at different places in the source, so neither is dropped as a repeat and three
// boxes appear. The third report shows that 1045 was used up by the second and did not stay
// behind.
TEST_F(CrashReporterTest, ReportErrorAddsTheSqlErrorToOneReportOnly) {
    MakeDataModule(1);
    dm_->ReportError("connection lost", "0");
    dm_->ReportError("connection lost", "1045");
    dm_->ReportError("connection lost again", "0");
    ASSERT_EQ(ui_.boxes.size(), 3u);
    EXPECT_EQ(ui_.boxes[1].Text("ExceptMsg"), "Houve uma ocorrência inesperada:\nconnection lost");
    const std::string file = BugReportText();
    EXPECT_EQ(Count(file, "date/time"), 3);
    EXPECT_EQ(Count(file, "SQL error"), 1);
    EXPECT_NE(file.find("SQL error             : 1045"), std::string::npos);
    EXPECT_EQ(ui_.boxes[1].HeaderField("SQL error") != nullptr, true);
    EXPECT_EQ(ui_.boxes[2].HeaderField("SQL error"), nullptr);
}

TEST_F(CrashReporterTest, RestartAndCloseGoToTheApplication) {
    MakeDataModule(2);
    ui_.actions = {CrashAction::RestartApplication};
    dm_->ReportError("a", "0");
    // This choice is never taken. The restart chosen before has already put the reporter into its
    // ending state, so "b" is written to the file without a box: two reports, one box and one
    // control action.
    ui_.actions = {CrashAction::CloseApplication};
    dm_->ReportError("b", "0");
    // Once the program is ending, later errors are saved but not shown.
    EXPECT_EQ(controlled_, std::vector<CrashAction>{CrashAction::RestartApplication});
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(Count(BugReportText(), "date/time"), 2);
}

TEST_F(CrashReporterTest, CloseEndsTheProgram) {
    MakeDataModule(2);
    ui_.actions = {CrashAction::CloseApplication};
    dm_->ReportError("a", "0");
    EXPECT_EQ(controlled_, std::vector<CrashAction>{CrashAction::CloseApplication});
}

// Plays the user filling in the assistant. The remember flag decides whether the contact data may
// be written to the registry after a send, so tests that are not about remembering pass false.
void FillContact(CrashAssistant& assistant, bool remember) {
    AssistantForm* contact = assistant.Form("ContactForm");
    contact->Control("NameEdit")->text = "Ana";
    contact->Control("CompanyEdit")->text = "Acme";
    contact->Control("EmailEdit")->text = "ana@example.invalid";
    contact->Control("FoneEdit")->text = "555 0100";
    contact->Control("LocalEdit")->text = "Lisboa";
    contact->Control("MemCheck")->checked = remember;
    assistant.Form("DetailsForm")->Control("DetailsMemo")->text = "pressed Save twice";
}

// Three errors with different messages, so none is left out as a repeat. The first is not sent and
// must leave no registry key, the second is sent with the box ticked and stores the data, and the
// third finds the data filled in and is then cancelled, which must not send anything.
TEST_F(CrashReporterTest, ContactDataIsRememberedOnlyAfterASendAndComesBack) {
    MakeDataModule(2);
    // Continue without sending: nothing is written.
    dm_->ReportError("first", "0");
    EXPECT_FALSE(registry_.KeyExists(RegRoot::CurrentUser, kRememberedContactKey));
    EXPECT_TRUE(sender_.sent.empty());

    // Send with "remember me", then continue.
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = [](CrashAssistant& a) { FillContact(a, true); };
    dm_->ReportError("second", "0");
    ASSERT_EQ(sender_.sent.size(), 1u);
    const OutgoingReport& sent = sender_.sent[0];
    EXPECT_EQ(sent.subject, "Bug report");
    EXPECT_EQ(sent.body, "Please find the bug report attached");
    EXPECT_NE(sent.reportText.find("company name          : Acme"), std::string::npos);
    EXPECT_NE(sent.reportText.find("error details:\npressed Save twice"), std::string::npos);
    ASSERT_EQ(ui_.assistantsSeen.size(), 1u);
    EXPECT_EQ(ui_.assistantsSeen[0].Form("ContactForm")->Control("Label3")->text, "Your company:");
    // Falls back to an empty text when the stored value is not a string, so a wrong type shows up
    // as a failed comparison below.
    const auto value = [&](const char* name) {
        return registry_.ReadValue(RegRoot::CurrentUser, kRememberedContactKey, name)->AsString().value_or("");
    };
    EXPECT_EQ(value("RememberCompany"), "Acme");
    EXPECT_EQ(value("RememberLocal"), "Lisboa");
    EXPECT_EQ(value("RememberFone"), "555 0100");

    // The next send assistant comes with "remember me" ticked and the data filled in.
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = nullptr;  // the user cancels the assistant
    dm_->ReportError("third", "0");
    ASSERT_EQ(ui_.assistantsSeen.size(), 2u);
    // The copy was taken before the user's part of the assistant, which is cancelled here, so
    // these values can only have come from what the reporter read back.
    const AssistantForm* contact = ui_.assistantsSeen[1].Form("ContactForm");
    EXPECT_TRUE(contact->Control("MemCheck")->checked);
    EXPECT_EQ(contact->Control("NameEdit")->text, "Ana");
    EXPECT_EQ(contact->Control("CompanyEdit")->text, "Acme");
    EXPECT_EQ(contact->Control("LocalEdit")->text, "Lisboa");
    EXPECT_EQ(contact->Control("FoneEdit")->text, "555 0100");
    EXPECT_EQ(sender_.sent.size(), 1u);  // nothing sent without the assistant's consent
}

TEST_F(CrashReporterTest, AFailedSendTellsTheUser) {
    MakeDataModule(3);
    sender_.succeed = false;
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = [](CrashAssistant& a) { FillContact(a, false); };
    dm_->ReportError("x", "0");
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], "Ocurrencia en Corvane|No fue posible enviar informe del error");
    // The sender reports just connecting and sending attachments. The preparing and finalizing
    // texts around them come from the reporter itself, and the entry with an empty text closes the
    // display. The whole sequence is shown even though the send fails.
    EXPECT_EQ(ui_.progress, (std::vector<std::string>{"Enviando informe del error...|Preparando anexos...",
                                                       "Enviando informe del error...|Conectando al servidor...",
                                                       "Enviando informe del error...|Enviando anexos...",
                                                       "Enviando informe del error...|Finalizando...",
                                                       "Enviando informe del error...|"}));
    EXPECT_FALSE(registry_.ReadValue(RegRoot::CurrentUser, kRememberedContactKey, "RememberCompany"));
}

// Without the data module (before it is made, after it is gone) the box
// still carries every text, in the run's language once it is known, in
// English before, and the exception's own message.
TEST_F(CrashReporterTest, TheBoxSpeaksWithoutTheDataModule) {
    reporter_->ShowException(std::runtime_error("early"));
    MakeDataModule(4);
    dm_.reset();
    reporter_->ShowException(std::runtime_error("late"));
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[0].Text("ExceptMsg"), "There was an unexpected occurrence:\nearly");
    EXPECT_EQ(ui_.boxes[0].Text("TitleBar"), "Occurrence in Corvane");
    EXPECT_EQ(ui_.boxes[1].Text("ExceptMsg"), "Il y a eu un événement inattendu :\nlate");
    const std::pair<const char*, const char*> buttons[] = {{"SendBtnTxt", "Envoyer à Brenmoor..."},
                                                           {"ContinueBtnTxt", "Poursuivre l'application"},
                                                           {"RestartBtnTxt", "Redémarrer l’application"},
                                                           {"CloseBtnTxt", "Fermer l’application"},
                                                           {"DetailsBtnTxt", "&Détails"}};
    for (const auto& [setting, text] : buttons) EXPECT_EQ(ui_.boxes[1].Text(setting), text) << setting;
    // The database path comes from the data module, so it is missing once the module is gone,
    // whereas the language outlives it.
    EXPECT_EQ(ui_.boxes[1].HeaderField("Database Path"), nullptr);
}

// The entry point's work failing at start-up (the libraries cannot be
// written): the data module made inside it is gone by the time the
// exception is reported, the box speaks the run's language all the same,
// and the program ends with 1, not with the 0 of success.
TEST_F(CrashReporterTest, AFailedStartShowsATranslatedBoxAndEndsWithOne) {
    const int status = RunGuarded(*reporter_, [this]() -> int {
        MakeDataModule(3);
        // Moving the module into a local makes the unwinding destroy it as the exception leaves
        // the lambda. By the time RunGuarded handles the exception the module no longer exists, as
        // when it is made inside the entry point's work.
        const auto gone = std::move(dm_);
        throw std::runtime_error("Cannot write /tmp/corvane-x/ethernetapi_1.so: No space left on device");
    });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].Text("ExceptMsg"),
              "Hubo una ocurrencia inesperada:\nCannot write /tmp/corvane-x/ethernetapi_1.so: No space left on device");
    EXPECT_EQ(ui_.boxes[0].Text("CloseBtnTxt"), "Cerrar aplicativo");
    EXPECT_EQ(RunGuarded(*reporter_, [] { return 0; }), 0);
}

TEST_F(CrashReporterTest, ADamagedProgramFileIsReportedAtStart) {
    MakeDataModule(2);
    const auto exe = root_ / "program";
    std::filesystem::create_directories(root_);
    std::ofstream(exe, std::ios::binary) << std::string(4096, 'p');
    EXPECT_EQ(CheckExecutableChecksum(exe.string()), ChecksumState::Missing);
    reporter_->CheckExecutable(exe.string());  // no stamp: nothing to say
    EXPECT_TRUE(ui_.boxes.empty());

    ASSERT_TRUE(StampExecutableChecksum(exe.string()));
    ASSERT_TRUE(StampExecutableChecksum(exe.string()));  // stamping again renews the stamp
    // 4096 bytes of content plus one stamp of 12 bytes. After two stampings a file of 4120 bytes
    // would mean that the second stamp had been added behind the first instead of replacing it.
    EXPECT_EQ(std::filesystem::file_size(exe), 4096u + 12u);
    EXPECT_EQ(CheckExecutableChecksum(exe.string()), ChecksumState::Valid);
    reporter_->CheckExecutable(exe.string());
    EXPECT_TRUE(ui_.boxes.empty());

    {
        // Opening for both input and output keeps the existing content, where output alone would
        // empty the file. One byte changes from 'p' to 'q' and the length stays the same, so the
        // checksum has to notice it. The block closes the stream, which brings the byte to disk
        // before the check reads the file.
        std::fstream damage(exe, std::ios::binary | std::ios::in | std::ios::out);
        damage.seekp(100);
        damage.put('q');
    }
    EXPECT_EQ(CheckExecutableChecksum(exe.string()), ChecksumState::Damaged);
    reporter_->CheckExecutable(exe.string());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(ui_.boxes[0].bitFault);
    EXPECT_EQ(ui_.boxes[0].Text("BitFaultMsg"), "The file \"program\" seems to be corrupt!");
    // Unreadable and Missing are kept apart: the first is a path that cannot be read as a file,
    // the second a readable file that carries no stamp, even one too short to hold it.
    EXPECT_EQ(CheckExecutableChecksum((root_ / "missing").string()), ChecksumState::Unreadable);
    EXPECT_EQ(CheckExecutableChecksum(root_.string()), ChecksumState::Unreadable);  // a folder
    std::ofstream(root_ / "short", std::ios::binary) << "CRVNC";  // shorter than a stamp
    EXPECT_EQ(CheckExecutableChecksum((root_ / "short").string()), ChecksumState::Missing);
}

// The check at start comes before the data module: the box is in English,
// whole, and a choice to close or restart ends the program there (the event
// loop, which QCoreApplication::exit would end, does not run yet).
TEST_F(CrashReporterTest, ADamagedProgramFileBeforeTheDataModuleGetsAWholeBoxAndCanEndTheStart) {
    std::filesystem::create_directories(root_);
    const auto exe = root_ / "corvane";
    std::ofstream(exe, std::ios::binary) << std::string(4096, 'p');
    ASSERT_TRUE(StampExecutableChecksum(exe.string()));
    {
        std::fstream damage(exe, std::ios::binary | std::ios::in | std::ios::out);
        damage.seekp(7);
        damage.put('q');
    }
    const struct {
        CrashAction choice;
        bool goOn;
    } cases[] = {{CrashAction::ContinueApplication, true},
                 {CrashAction::CloseApplication, false},
                 {CrashAction::RestartApplication, false}};
    // Each choice needs a new reporter, because one that has been told to close or restart counts
    // the program as ending and shows no further box. The records are cleared as well, so the
    // check for one box holds in each round.
    for (const auto& c : cases) {
        ui_.boxes.clear();
        controlled_.clear();
        reporter_ = std::make_unique<QtCrashReporter>(registry_, ui_, sender_, CrashReporterSettings{},
                                                      [this](CrashAction a) { controlled_.push_back(a); });
        ui_.actions = {c.choice};
        // The result tells the caller whether to go on with the start, and it is true only for the
        // choice to continue.
        EXPECT_EQ(reporter_->ReportExecutableCheck(exe.string(), CheckExecutableChecksum(exe.string())), c.goOn);
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].Text("BitFaultMsg"), "The file \"corvane\" seems to be corrupt!");
        EXPECT_EQ(ui_.boxes[0].Text("ContinueBtnTxt"), "Continue application");
        EXPECT_EQ(ui_.boxes[0].Text("SendBtnTxt"), "Send to Brenmoor...");
    }
}

// The error-log folder on a full disk (a small tmpfs, mounted in a mount
// namespace of this thread's own): the report cannot be saved, yet the user
// gets the box as always; the reports saved before stay whole and no
// half-written copy is left taking the last free room.
TEST_F(CrashReporterTest, AFullErrorLogDiskStillShowsTheBox) {
    MakeDataModule(2);
    const std::filesystem::path file = reporter_->BugReportFile();
    const std::filesystem::path folder = file.parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // A mount namespace belongs to the calling thread, so the small disk is not seen by the rest
    // of the system. The call needs administrator rights, and without them the assertion fails
    // here and prints the reason.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // A new namespace may still pass its mounts on to the one it was copied from. Making the whole
    // tree private first keeps the tmpfs below from appearing outside.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    // Declared right after the mount, so it also runs when an assertion leaves the test early. The
    // unmount has to come before TearDown, because remove_all cannot delete a folder that is still
    // a mount point. MNT_DETACH takes it away even if something in it is still in use.
    struct Unmount {
        std::filesystem::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};

    const std::string earlier = "date/time             : earlier report\n\n";
    // Written after the mount, because the tmpfs hides whatever the folder held before.
    std::ofstream(file, std::ios::binary) << earlier;
    {
        // 4 KiB stay free for the report to start in; the rest is taken.
        std::ofstream(folder / "room", std::ios::binary) << std::string(4096, 'r');
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // 64 blocks of 4 KiB are 256 KiB, four times the size of the disk, so the loop ends
        // through a failed write and the count is just an upper bound. Flushing after each block
        // makes a full disk show up in the stream state, which the next round tests.
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
    }
    // Frees exactly the room set aside before the filler ran, so a report can begin to be written
    // and then run out of space, rather than failing at the first byte.
    std::filesystem::remove(folder / "room");

    QObject target;
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("saved nowhere"); });
    DeliverUntilBoxes(1);

    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].Text("ExceptMsg"), "There was an unexpected occurrence:\nsaved nowhere");
    EXPECT_EQ(ReadFile(file), earlier);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order. The complete list also catches a
    // leftover copy under a temporary name other than the .tmp checked above.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bugreport.txt", "filler"})) << "no half-written copy stays";
    EXPECT_TRUE(controlled_.empty());  // continued
}

TEST_F(CrashReporterTest, AFreezeIsSavedAndShownWhenTheThreadIsBack) {
    MakeDataModule(4);
    // The report is on disk when this call returns, but the box is merely posted to the event
    // loop. That is why the file is checked first, with no box yet, and the box only after events
    // have been delivered.
    reporter_->HandleFreeze();
    EXPECT_NE(BugReportText().find("exception class       : freeze"), std::string::npos);
    EXPECT_TRUE(ui_.boxes.empty());
    DeliverUntilBoxes(1);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(ui_.boxes[0].frozen);
    EXPECT_EQ(ui_.boxes[0].Text("FrozenMsg"), "L\u2019application est apparemment bloquée.");
}

TEST_F(CrashReporterTest, AFatalFaultLeavesAReport) {
    MakeDataModule(2);
    const std::string file = reporter_->BugReportFile();
    // In this style the death test starts the program anew and runs this test again in the child,
    // SetUp included. Since the folder is named after the test, the child clears and refills the
    // same path that the parent reads afterwards. The child dies from the signal and never reaches
    // TearDown, so its report stays.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler must write the report and still let the process die from SIGSEGV. An ordinary
    // exit from the handler would fail this check, whatever its exit code.
    EXPECT_EXIT(
        {
            reporter_->InstallFatalFaultHandler();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("exception class       : SIGSEGV"), std::string::npos);
}

TEST_F(CrashReporterTest, TheSameExceptionFromTheSamePlaceIsReportedOnce) {
    MakeDataModule(2);
    // The loop is what makes these errors come from one place, since all four go through the same
    // call. The first "same" is reported, the next two are counted as repeats although one has
    // another code, and "other" is reported: two boxes and two left out. Written as four separate
    // calls they would be four places.
    const std::pair<const char*, const char*> errors[] = {{"same", "0"}, {"same", "1045"}, {"same", "0"}, {"other", "0"}};
    for (const auto& [message, code] : errors) dm_->ReportError(message, code);
    // Another message from the same place is another exception.
    EXPECT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(Count(BugReportText(), "date/time"), 2);
    EXPECT_EQ(reporter_->RepeatsLeftOut(), 2);

    // The same message from another place.
    dm_->ReportError("same", "0");
    EXPECT_EQ(ui_.boxes.size(), 3u);
    EXPECT_EQ(Count(BugReportText(), "date/time"), 3);
    // The code that came with a left-out repeat is not attached to another report.
    EXPECT_EQ(Count(BugReportText(), "SQL error"), 0);

    // Another class with the same message from the same place.
    for (int i = 0; i < 2; ++i) {
        if (i == 0) {
            reporter_->ShowException(std::logic_error("same"));
        } else {
            reporter_->ShowException(std::range_error("same"));
        }
    }
    EXPECT_EQ(ui_.boxes.size(), 5u);
}

TEST_F(CrashReporterTest, TheSameExceptionOutOfASlotIsShownOnce) {
    MakeDataModule(2);
    QObject target;
    // Both timers run the same lambda, so the two exceptions share class, message and place.
    for (int i = 0; i < 2; ++i) QTimer::singleShot(0, &target, [] { throw std::runtime_error("slot failed"); });
    // Stops when both exceptions are accounted for, either as a box or as a left-out repeat.
    // Waiting for two boxes would use up the rounds, since the second box must not come.
    for (int i = 0; i < 20 && ui_.boxes.size() + static_cast<std::size_t>(reporter_->RepeatsLeftOut()) < 2; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(reporter_->RepeatsLeftOut(), 1);
    EXPECT_EQ(Count(BugReportText(), "date/time"), 1);
}

TEST_F(CrashReporterTest, AFreezeIsReportedAtMostTwice) {
    MakeDataModule(2);
    // The first two freezes are written and the third is only counted, so the file holds two
    // reports and the count of repeats is 1.
    for (int i = 0; i < 3; ++i) reporter_->HandleFreeze();
    EXPECT_EQ(Count(BugReportText(), "exception class       : freeze"), 2);
    EXPECT_EQ(reporter_->RepeatsLeftOut(), 1);
    DeliverUntilBoxes(2);
    // Two boxes have already arrived here. The extra rounds give a third one, wrongly posted, the
    // chance to show itself before the count is checked.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(ui_.boxes.size(), 2u);
    EXPECT_TRUE(ui_.pleaseWait.empty());  // the frozen thread shows nothing
}

TEST_F(CrashReporterTest, ThePleaseWaitBoxShowsWhileTheReportIsMade) {
    MakeDataModule(2);
    ui_.waitedFile = reporter_->BugReportFile();
    dm_->ReportError("first", "0");
    EXPECT_EQ(ui_.pleaseWait, (std::vector<std::string>{"Information|Please wait a moment...", "Information|"}));
    EXPECT_EQ(ui_.log, (std::vector<std::string>{"wait:Please wait a moment...", "wait:", "box"}));
    // Size 0 means that the file did not exist when the box came up. Had the report been saved
    // first, its length would appear here.
    EXPECT_EQ(ui_.reportSizeWhileWaiting, 0u);  // the report was written while the box showed

    ui_.pleaseWait.clear();
    // The old module is released first because assigning a new one over it would build the second
    // while the first still existed. The new module switches the texts to French, yet the title
    // stays "Information".
    dm_.reset();
    MakeDataModule(4);
    dm_->ReportError("second", "0");
    EXPECT_EQ(ui_.pleaseWait, (std::vector<std::string>{"Information|Veuillez attendre...", "Information|"}));
}

// The second error arrives while the reporter is still busy with the first. The log must show one
// please-wait pair and one box, for "first", while the file holds both reports.
TEST_F(CrashReporterTest, AnErrorWhileTheBoxDrawsIsSavedWithoutABoxOfItsOwn) {
    MakeDataModule(2);
    ui_.onPleaseWait = [this] {
        ui_.onPleaseWait = nullptr;
        reporter_->ShowException(std::runtime_error("meanwhile"));
    };
    dm_->ReportError("first", "0");
    EXPECT_EQ(ui_.log, (std::vector<std::string>{"wait:Please wait a moment...", "wait:", "box"}));
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].message, "first");
    const std::string file = BugReportText();
    EXPECT_EQ(Count(file, "date/time"), 2);
    EXPECT_NE(file.find("exception message     : meanwhile"), std::string::npos);
}

// Missing texts take away the please-wait box but not the exception box, so the user still gets to
// choose.
TEST_F(CrashReporterTest, WithoutTextsThereIsNoPleaseWaitBox) {
    MakeDataModule(9);  // a language without crash texts
    dm_->ReportError("x", "0");
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(ui_.pleaseWait.empty());
}

TEST_F(CrashReporterTest, SendingGoesOnInTheBackgroundWithItsSteps) {
    MakeDataModule(2);
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = [](CrashAssistant& a) { FillContact(a, false); };
    dm_->ReportError("x", "0");
    ASSERT_EQ(sender_.sent.size(), 1u);
    // The counter's event was queued between the steps and the result. A count of 1 shows that the
    // reporter ran a real event loop until the result came, so other events were handled during
    // the send.
    EXPECT_EQ(sender_.eventsWhileSending, 1);  // the event loop ran during the send
    EXPECT_EQ(ui_.log, (std::vector<std::string>{"wait:Please wait a moment...", "wait:", "box",
                                                 "progress:Preparing attachments...",
                                                 "progress:Connecting to server...",
                                                 "progress:Sending attachments...", "progress:Finalizing...",
                                                 "progress:", "box"}));
    EXPECT_TRUE(ui_.messages.empty());

    // Through the mail program.
    ui_.log.clear();
    // Replaces both upload steps by one, and the log shows that the reporter's own preparing and
    // finalizing steps stay around whatever the sender tells. The fill function set above still
    // answers the assistant.
    sender_.steps = {SendStep::SendingMail};
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    dm_->ReportError("y", "0");
    EXPECT_EQ(ui_.log, (std::vector<std::string>{"wait:Please wait a moment...", "wait:", "box",
                                                 "progress:Preparing attachments...", "progress:Sending mail...",
                                                 "progress:Finalizing...", "progress:", "box"}));
}

TEST_F(CrashReporterTest, TheWholeBugReportFileGoesWithTheReportAndIsDeletedOnceSent) {
    MakeDataModule(2);
    sender_.bugReportFile = reporter_->BugReportFile();
    dm_->ReportError("earlier", "0");
    sender_.succeed = false;
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = [](CrashAssistant& a) { FillContact(a, false); };
    // A send that fails must leave the file alone, so this report is still in it when the next
    // send collects the history.
    dm_->ReportError("failed send", "0");
    ASSERT_EQ(sender_.sent.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(reporter_->BugReportFile()));  // kept: not sent

    sender_.succeed = true;
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    dm_->ReportError("sent", "0");
    ASSERT_EQ(sender_.sent.size(), 2u);
    const OutgoingReport& sent = sender_.sent[1];
    ASSERT_EQ(sent.attachments.size(), 1u);
    EXPECT_EQ(sent.attachments[0].fileName, "bugreport-file.txt");
    const std::string whole = sent.attachments[0].data.toStdString();
    // The attachment holds "earlier", "failed send" and "sent", three reports, while the report
    // text itself carries the current one alone.
    EXPECT_EQ(Count(whole, "date/time"), 3);
    EXPECT_NE(whole.find("exception message     : earlier"), std::string::npos);
    EXPECT_NE(whole.find("exception message     : sent"), std::string::npos);
    EXPECT_EQ(sent.reportFileName, "bugreport.txt");
    EXPECT_EQ(Count(sent.reportText, "date/time"), 1);
    // The file was there when each send began, so the deletion checked next can only have happened
    // after the second send had started.
    EXPECT_EQ(sender_.fileExistedWhileSending, (std::vector<bool>{true, true}));
    EXPECT_FALSE(std::filesystem::exists(reporter_->BugReportFile()));

    // The next report starts a new file.
    dm_->ReportError("after", "0");
    EXPECT_EQ(Count(BugReportText(), "date/time"), 1);
}

// Handing the mail to the mail program says nothing about whether it was
// sent: the bug-report file, the only copy of the history, stays until an
// upload of a report is confirmed.
TEST_F(CrashReporterTest, TheHistoryStaysUntilAnUploadIsConfirmed) {
    MakeDataModule(2);
    ui_.fill = [](CrashAssistant& a) { FillContact(a, false); };
    sender_.outcome = SendOutcome::HandedToMailProgram;
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    dm_->ReportError("mailed", "0");
    ASSERT_EQ(sender_.sent.size(), 1u);
    EXPECT_TRUE(ui_.messages.empty()) << "it went, as far as the program can tell";
    EXPECT_EQ(Count(BugReportText(), "date/time"), 1);

    sender_.outcome = SendOutcome::Uploaded;
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    dm_->ReportError("uploaded", "0");
    ASSERT_EQ(sender_.sent.size(), 2u);
    // The attachment still contains the report that went to the mail program, together with the
    // new one, which gives two. Only after this confirmed upload is the file gone.
    EXPECT_EQ(Count(sender_.sent[1].attachments[0].data.toStdString(), "date/time"), 2);
    EXPECT_FALSE(std::filesystem::exists(reporter_->BugReportFile()));
}

TEST_F(CrashReporterTest, TheScreenshotIsSentAsTheUserEditedIt) {
    MakeDataModule(2);
    ui_.actions = {CrashAction::SendBugReport, CrashAction::ContinueApplication};
    ui_.fill = [](CrashAssistant& a) { FillContact(a, false); };
    QImage edited(8, 4, QImage::Format_RGB32);
    edited.fill(Qt::black);
    ui_.editScreenshot = [&](QImage& shot) { shot = edited; };
    QObject target;
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("with screenshot"); });
    // Two boxes, because the box returns after the send for the second choice. When the second one
    // is there, the send in between has finished.
    DeliverUntilBoxes(2);
    ASSERT_EQ(sender_.sent.size(), 1u);
    ASSERT_EQ(ui_.screenshotsSeen.size(), 1u);
    EXPECT_FALSE(ui_.screenshotsSeen[0].isNull());  // the real screen
    QImage png;
    // PNG loses nothing, so the pixels can be compared exactly. The loader picks its own pixel
    // format, so the image is brought back to RGB32 before the comparison.
    ASSERT_TRUE(png.loadFromData(sender_.sent[0].screenshotPng, "PNG"));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), edited);
}

TEST_F(CrashReporterTest, TheAutomaticActionDelayChangesNothing) {
    MakeDataModule(2);
    EXPECT_EQ(reporter_->AutoDelay(), 10);
    ui_.actions = {CrashAction::ContinueApplication};
    dm_->ReportError("a", "0");
    // The box waits for the user; nothing closes or restarts the program.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(controlled_.empty());
    // A delay of 0 must not make the reporter act by itself either. The one control action that
    // follows comes from the scripted choice to close.
    reporter_->SetAutoDelay(0);
    ui_.actions = {CrashAction::CloseApplication};
    dm_->ReportError("b", "0");
    EXPECT_EQ(controlled_, std::vector<CrashAction>{CrashAction::CloseApplication});
}

// Sends a complete left-button drag in the widget's own coordinates: press, one move to the
// middle, release. sendEvent returns after the widget has handled the event, so the result can be
// checked right away. On release the set of held buttons is empty, as in a real event.
void Drag(QWidget& widget, QPoint from, QPoint to) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST_F(CrashReporterTest, TheScreenshotEditorBlanksWhatTheUserDragsOver) {
    QImage shot(200, 100, QImage::Format_RGB32);
    shot.fill(Qt::white);
    ScreenshotEditor editor(shot);
    auto* canvas = editor.findChild<QWidget*>("ScreenshotCanvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QSize(200, 100));
    // Dragged from the lower right to the upper left, so the editor has to put the corners in
    // order. QRect built from two points includes both of them, so the pixel at (50, 30) is black
    // and the one at (51, 30) stays white.
    Drag(*canvas, {50, 30}, {10, 10});
    ASSERT_EQ(editor.Blanked().size(), 1u);
    EXPECT_EQ(editor.Blanked()[0], QRect(QPoint(10, 10), QPoint(50, 30)));
    const QImage edited = editor.Edited();
    EXPECT_EQ(edited.format(), QImage::Format_RGB32);
    EXPECT_EQ(edited.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(edited.pixel(50, 30), qRgb(0, 0, 0));
    EXPECT_EQ(edited.pixel(51, 30), qRgb(255, 255, 255));
    EXPECT_EQ(edited.pixel(150, 80), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(20, 20), qRgb(255, 255, 255));  // the original stays

    editor.ResetBlanks();
    EXPECT_EQ(editor.Edited(), shot);
}

TEST_F(CrashReporterTest, TheScreenshotEditorWorksOnALargeEightBitScreen) {
    QImage screen(2000, 1000, QImage::Format_RGB32);
    screen.fill(qRgb(255, 255, 255));
    // QPainter cannot paint on an Indexed8 image, so the editor has to work in another format and
    // still return one in the format it was given, which is checked below.
    const QImage shot = screen.convertToFormat(QImage::Format_Indexed8);
    ScreenshotEditor editor(shot, "Screenshot", {1000, 500});
    auto* canvas = editor.findChild<QWidget*>("ScreenshotCanvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QSize(1000, 500));
    Drag(*canvas, {10, 10}, {20, 20});
    ASSERT_EQ(editor.Blanked().size(), 1u);
    // The shot of 2000 by 1000 is shown at half its size to fit into 1000 by 500. A point on the
    // canvas therefore counts double in the image: (10, 10) becomes (20, 20) and (20, 20) becomes
    // (40, 40). The blanks are kept in image coordinates.
    EXPECT_EQ(editor.Blanked()[0], QRect(QPoint(20, 20), QPoint(40, 40)));
    const QImage edited = editor.Edited();
    EXPECT_EQ(edited.format(), QImage::Format_Indexed8);
    EXPECT_EQ(edited.pixel(30, 30), qRgb(0, 0, 0));
    EXPECT_EQ(edited.pixel(100, 100), qRgb(255, 255, 255));
}

// Hidden windows are passed over, since a dialog may be closed and still exist. The result is null
// when no visible window has the name.
QWidget* TopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String(objectName)) return w;
    }
    return nullptr;
}

TEST_F(CrashReporterTest, AClickOnTheAssistantsScreenshotOpensTheEditor) {
    QtCrashUi ui;
    CrashAssistant assistant = MakeAssistant("SendAssistant");
    QImage shot(300, 200, QImage::Format_RGB32);
    shot.fill(Qt::white);
    bool editorSeen = false;
    // RunAssistant blocks in the dialog's own event loop, so the user's part has to be queued
    // before the call and runs from inside that loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = TopLevel("SendAssistant");
        if (dialog == nullptr) return;
        auto* image = dialog->findChild<QWidget*>("ScrShotImage");
        if (image != nullptr) {
            // The click below does not return while the editor is open, so the actions inside the
            // editor are queued first. A null editor ends the step quietly, and editorSeen then
            // makes the test fail.
            QTimer::singleShot(0, [&] {
                auto* editor = qobject_cast<QDialog*>(TopLevel("ScreenshotEditor"));
                if (editor == nullptr) return;
                editorSeen = true;
                Drag(*editor->findChild<QWidget*>("ScreenshotCanvas"), {0, 0}, {99, 49});
                editor->accept();
            });
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(image->mapToGlobal(QPoint(5, 5))),
                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(image, &click);  // returns when the editor closed
        }
        static_cast<QDialog*>(dialog)->reject();
    });
    // The assistant is cancelled, hence false, but the edit was already confirmed in the editor
    // and written to the caller's image. The drag to (99, 49) blanks that pixel and leaves (100,
    // 50) white.
    EXPECT_FALSE(ui.RunAssistant(assistant, shot));
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(99, 49), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(100, 50), qRgb(255, 255, 255));
}

TEST(DesktopReportSenderTest, APlainHttpEndpointWithoutAMailboxFailsAtOnceAndQuietly) {
    App();
    DesktopReportSender sender("http://127.0.0.1:9/bugreport", "", "/nonexistent", "/nonexistent/upload.so");
    OutgoingReport report;
    report.reportFileName = "bugreport.txt";
    report.reportText = "x";
    report.attachments.push_back({"bugreport-file.txt", "text/plain", "y"});
    std::vector<SendStep> steps;
    std::vector<bool> outcomes;
    // No event loop runs between this call and the checks, so the result has to be delivered
    // before StartSend returns. That differs from RecordingSender, which answers later. A caller
    // must be ready for both.
    sender.StartSend(report, [&](SendStep s) { steps.push_back(s); }, [&](SendOutcome outcome) { outcomes.push_back(outcome != SendOutcome::NotSent); });
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    // The report text comes first in the list as a file of its own, followed by the attachments,
    // so one attachment gives two files and stands at index 1.
    const auto files = report.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].fileName, "bugreport-file.txt");
}

}  // namespace
}  // namespace corvane::crash
