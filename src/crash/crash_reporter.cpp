#include "crash/crash_reporter.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <boost/core/demangle.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <typeinfo>

#include "crash/bug_report.h"
#include "crash/executable_checksum.h"
#include "platform/crash/crash_signals.h"
#include "platform/registry/special_folders.h"
#include "platform/crash/stack_trace.h"
#include "platform/crash/system_info.h"

namespace corvane::crash {
namespace {

// The reporter that the process-wide hooks (fatal faults, terminate) reach.
std::atomic<QtCrashReporter*> g_processReporter{nullptr};
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string ExecutableName() {
    if (QCoreApplication::instance() == nullptr) return {};
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

bool OnGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void OnTerminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (QtCrashReporter* reporter = g_processReporter.load()) {
            if (std::current_exception()) {
                try {
                    std::rethrow_exception(std::current_exception());
                } catch (...) {
                    reporter->HandleCurrentException();
                }
                platform::FatalFaultAlreadyReported();  // the abort below adds no report of its own
            }
        }
    }
    std::abort();
}

}  // namespace

QtCrashReporter::QtCrashReporter(platform::Registry& registry, CrashUi& ui, BugReportSender& sender,
                                 CrashReporterSettings settings, ApplicationControl control)
    : registry_(registry), ui_(ui), sender_(sender), settings_(std::move(settings)), control_(std::move(control)) {
    if (!control_) {
        // The event loops end and the program shuts down in order (its
        // windows remove their files); a restart first starts a new copy.
        control_ = [](CrashAction action) {
            if (action == CrashAction::RestartApplication) {
                QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                        QCoreApplication::arguments().mid(1));
            }
            QCoreApplication::exit(1);
        };
    }
    ownTexts_.Fill(lang::kEnglish);
    g_processReporter.store(this);
}

void QtCrashReporter::SetTextLanguage(int languageNumber) {
    CrashTextList texts;
    texts.Fill(languageNumber);
    std::lock_guard lock(mutex_);
    ownTexts_ = std::move(texts);
}

QtCrashReporter::~QtCrashReporter() {
    if (watchdog_) watchdog_->Stop();
    QtCrashReporter* self = this;
    if (g_processReporter.compare_exchange_strong(self, nullptr) && faultHandlerInstalled_) {
        platform::InstallFatalFaultHandler(false);
    }
}

void QtCrashReporter::SetHandlers(CrashHandlers* handlers) {
    std::lock_guard lock(mutex_);
    handlers_ = handlers;
}

CrashHandlers* QtCrashReporter::Handlers() const {
    std::lock_guard lock(mutex_);
    return handlers_;
}

std::string QtCrashReporter::BugReportFile() const {
    std::lock_guard lock(mutex_);
    return settings_.bugReportFile;
}

void QtCrashReporter::SetBugReportFile(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (settings_.bugReportFile == path) return;  // the prepared fault report stands
        settings_.bugReportFile = path;
    }
    if (faultHandlerInstalled_) PrepareFaultReport();
}

void QtCrashReporter::PrepareFaultReport() {
    // Its place for the time, the fault's name and its addresses are filled
    // in by the handler.
    CrashException e;
    e.SetHeaderField("date/time", std::string(1, platform::kFaultTime));
    e.SetHeaderField("computer name", platform::ComputerName());
    e.SetHeaderField("user name", platform::UserName());
    e.SetHeaderField("operating system", platform::OperatingSystem());
    e.SetHeaderField("executable", ExecutableName());
    e.SetHeaderField("exception class", std::string(1, platform::kFaultName));
    e.SetHeaderField("exception message", "fatal fault; the program ended");
    e.SetHeaderField("fault address", std::string(1, platform::kFaultAddress));
    e.SetHeaderField("instruction address", std::string(1, platform::kFaultInstruction));
    std::string modules;
    for (const auto& [path, address] : platform::LoadedModuleAddresses()) {
        char at[32];
        std::snprintf(at, sizeof at, " at 0x%llx", static_cast<unsigned long long>(address));
        modules += path + at + "\n";
    }
    e.sections.emplace_back("modules", modules);
    platform::PreparedFaultReport report;
    {
        std::lock_guard lock(mutex_);
        // Only a file whose folder is known: never a bare name in whatever
        // folder the program was started from.
        if (platform::Utf8Path(settings_.bugReportFile).is_absolute()) report.file = settings_.bugReportFile;
        report.maxBytes = settings_.bugReportFileSize;
    }
    report.text = FormatBugReport(e) + "\n";  // the blank line between reports
    report.reportStart = kFirstHeaderField;
    platform::PrepareFatalFaultReport(report);
}

bool QtCrashReporter::FirstReports(const std::string& className, const std::string& message,
                                   const std::vector<std::uintptr_t>& frames, bool frozen) {
    std::lock_guard lock(mutex_);
    bool first = true;
    if (frozen) {
        first = settings_.freezeReports <= 0 || freezesReported_ < settings_.freezeReports;
        if (first) ++freezesReported_;
    } else if (settings_.sameExceptionReports > 0) {
        int& reported = exceptionsReported_[SameExceptionKey{className, message, frames}];
        first = reported < settings_.sameExceptionReports;
        if (first) ++reported;
    }
    if (!first) ++repeatsLeftOut_;
    return first;
}

QtCrashReporter::Occurrence QtCrashReporter::Build(std::string className, std::string message,
                                                   std::vector<std::uintptr_t> frames, bool frozen) {
    Occurrence o;
    o.frames = std::move(frames);
    CrashException& e = o.exception;
    e.exceptionClass = std::move(className);
    e.message = std::move(message);
    e.frozen = frozen;
    const auto upTime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
    e.SetHeaderField("date/time",
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss, zzz'ms'")).toStdString());
    e.SetHeaderField("computer name", platform::ComputerName());
    e.SetHeaderField("user name", platform::UserName());
    e.SetHeaderField("operating system", platform::OperatingSystem());
    e.SetHeaderField("system language", QLocale::system().name().toStdString());
    e.SetHeaderField("program up time", std::to_string(upTime.count()) + " seconds");
    e.SetHeaderField("processors", std::to_string(std::thread::hardware_concurrency()));
    e.SetHeaderField("executable", ExecutableName());
    if (QCoreApplication::instance() != nullptr) {
        e.SetHeaderField("version", QCoreApplication::applicationVersion().toStdString());
    }
    {
        std::lock_guard lock(mutex_);
        e.SetHeaderField("exception number", std::to_string(++exceptionNumber_));
    }
    e.SetHeaderField("exception class", e.exceptionClass);
    e.SetHeaderField("exception message", e.message);

    // Widgets and the screen belong to the user-interface thread. The
    // screenshot is taken before the "please wait" box appears.
    if (!frozen && OnGuiThread()) {
        if (const QWidget* focus = QApplication::focusWidget()) e.activeControl = focus->objectName().toStdString();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            o.screenshot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_Indexed8);
        }
    }
    return o;
}

void QtCrashReporter::CompleteAndSave(Occurrence& o) {
    CrashException& e = o.exception;
    // The data module's texts and fields first: the "please wait" box needs
    // the texts of the run's language. Without the data module (before it
    // is made, after it is gone) the reporter's own texts of that language.
    if (CrashHandlers* handlers = Handlers()) {
        handlers->OnCrashReport(e);
    } else {
        std::lock_guard lock(mutex_);
        SetExceptionTexts(e, [this](std::string_view key) { return ownTexts_.CrashText(key); });
    }
    const std::string appName = settings_.appName;
    const std::string module = o.moduleName.empty() ? ExecutableName() : o.moduleName;
    for (auto& [setting, text] : e.texts) {
        ReplaceAll(text, "%appname%", appName);
        ReplaceAll(text, "%modname%", module);
    }
    // Only the user-interface thread can show it; with no text (no data
    // module, or a language without texts) there is nothing to show.
    // While the box draws, events are delivered: a report made meanwhile is
    // saved without a box of its own (see Present).
    const bool onGui = !e.frozen && OnGuiThread();
    const bool wait = settings_.pleaseWaitBox && onGui && making_ == 0 && !e.Text("PlWaitText").empty();
    if (onGui) ++making_;
    if (wait) ui_.ShowPleaseWait(e.Text("PlWaitTitle"), e.Text("PlWaitText"));

    // The slow part: symbols of the stack, the report's sections, the file.
    if (!o.frames.empty()) e.stackTrace = platform::FormatStack(o.frames);
    // The sections of the report's plug-ins. (A list of the user's other
    // running programs is not collected.)
    std::string modules;
    for (const std::string& m : platform::LoadedModules()) modules += m + "\n";
    e.sections.emplace_back("modules", modules);
    e.sections.emplace_back("hardware", platform::HardwareSummary());
    AppendBugReport(BugReportFile(), FormatBugReport(e), settings_.bugReportFileSize);
    if (wait) ui_.ShowPleaseWait(e.Text("PlWaitTitle"), "");
    if (onGui) --making_;
    std::lock_guard lock(mutex_);
    ++handled_;
}

void QtCrashReporter::Report(std::string className, std::string message, std::vector<std::uintptr_t> frames,
                             const std::exception* error) {
    if (!FirstReports(className, message, frames, false)) {
        CrashException repeat;
        repeat.exceptionClass = std::move(className);
        repeat.message = std::move(message);
        if (CrashHandlers* handlers = Handlers()) handlers->OnCrashReport(repeat);
        return;
    }
    Occurrence o = Build(std::move(className), std::move(message), std::move(frames), false);
    if (const auto* related = dynamic_cast<const RelatedObjectError*>(error); related != nullptr && related->IsWindow()) {
        o.exception.relatedForm = related->ObjectName();
    }
    CompleteAndSave(o);
    Present(o);
}

void QtCrashReporter::Present(Occurrence& o) {
    // An error inside the box, while another report is being made, or while
    // the program ends, is saved, not shown.
    if (presenting_ || ending_ || making_ > 0) return;
    presenting_ = true;
    for (;;) {
        const CrashAction action = ui_.ShowExceptionBox(o.exception, FormatBugReport(o.exception));
        if (CrashHandlers* handlers = Handlers()) handlers->OnCrashAction(action, o.exception);
        if (action == CrashAction::SendBugReport) {
            Send(o);
            continue;
        }
        if (action == CrashAction::ContinueApplication || action == CrashAction::RestartApplication ||
            action == CrashAction::CloseApplication) {
            presenting_ = false;
            if (action != CrashAction::ContinueApplication) {
                ending_ = true;
                control_(action);
            }
            return;
        }
    }
}

void QtCrashReporter::RestoreOwnContact(AssistantForm& contact) {
    const auto root = platform::RegRoot::CurrentUser;
    try {
        const auto remember = registry_.ReadValue(root, kRememberedContactKey, "RememberMe");
        if (!remember || remember->AsDword().value_or(0) == 0) return;
        if (FormControl* check = contact.Control("MemCheck")) check->checked = true;
        for (const auto& [name, control] : {std::pair{"RememberName", "NameEdit"}, std::pair{"RememberEmail", "EmailEdit"}}) {
            const auto value = registry_.ReadValue(root, kRememberedContactKey, name);
            if (FormControl* c = contact.Control(control); c != nullptr && value) c->text = value->AsString().value_or("");
        }
    } catch (const platform::RegistryError&) {
        // The remembered contact only saves typing: when it cannot be read,
        // the form stays as it is and the report goes on.
    }
}

void QtCrashReporter::RememberOwnContact(const AssistantForm& contact) {
    const auto root = platform::RegRoot::CurrentUser;
    const FormControl* check = contact.Control("MemCheck");
    const bool remember = check != nullptr && check->checked;
    try {
        if (!remember && !registry_.KeyExists(root, kRememberedContactKey)) return;
        if (!registry_.KeyExists(root, kRememberedContactKey) && !registry_.CreateKey(root, kRememberedContactKey)) return;
        registry_.WriteValue(root, kRememberedContactKey, "RememberMe", platform::RegValue::Dword(remember ? 1 : 0));
        if (!remember) return;
        for (const auto& [name, control] : {std::pair{"RememberName", "NameEdit"}, std::pair{"RememberEmail", "EmailEdit"}}) {
            const FormControl* c = contact.Control(control);
            registry_.WriteValue(root, kRememberedContactKey, name, platform::RegValue::String(c != nullptr ? c->text : ""));
        }
    } catch (const platform::RegistryError&) {
        // Nothing is remembered this time; the report was already sent and
        // the user is not troubled with a message about it.
    }
}

void QtCrashReporter::Send(Occurrence& o) {
    CrashException& e = o.exception;
    CrashAssistant* existing = e.Assistant("SendAssistant");
    if (existing == nullptr) {
        e.assistants.push_back(MakeAssistant("SendAssistant"));
        existing = &e.assistants.back();
        if (AssistantForm* contact = existing->Form("ContactForm")) RestoreOwnContact(*contact);
        if (CrashHandlers* handlers = Handlers()) handlers->OnAssistantCreated(*existing);
    }
    CrashAssistant& assistant = *existing;
    if (!ui_.RunAssistant(assistant, o.screenshot)) return;

    bool attachScreenshot = false;
    for (const AssistantForm& form : assistant.forms) {
        for (const FormControl& c : form.controls) {
            if (c.kind == FormControl::Kind::Edit && !c.field.empty() && !c.text.empty()) {
                e.SetHeaderField(c.field, c.text);
            } else if (c.kind == FormControl::Kind::Memo && !c.field.empty() && !c.text.empty()) {
                e.sections.emplace_back(c.field, c.text);
            } else if (c.name == "AttachCheck") {
                attachScreenshot = c.checked;
            }
        }
    }
    if (const AssistantForm* contact = assistant.Form("ContactForm")) RememberOwnContact(*contact);

    const std::string boxTitle = e.Text("SendBoxTitle");
    ui_.ShowProgress(boxTitle, e.Text("PrepAttMsg"));
    OutgoingReport report;
    report.subject = e.Text("MailSubj");
    report.body = e.Text("MailBody");
    report.reportFileName = settings_.reportSendAs;
    report.reportText = FormatBugReport(e);
    const std::string file = BugReportFile();
    bool fileAttached = false;
    if (settings_.attachBugReportFile) {
        QFile whole(QString::fromStdString(file));
        if (whole.open(QIODevice::ReadOnly)) {
            report.attachments.push_back({settings_.bugReportFileSendAs, "text/plain; charset=utf-8", whole.readAll()});
            fileAttached = true;
        }
    }
    report.screenshotFileName = settings_.screenshotSendAs;
    if (attachScreenshot && !o.screenshot.isNull()) {
        QBuffer png(&report.screenshotPng);
        png.open(QIODevice::WriteOnly);
        o.screenshot.save(&png, "PNG");
    }
    const std::optional<SendOutcome> outcome = WaitForSend(report, boxTitle, e);
    if (!outcome) {
        ui_.ShowProgress(boxTitle, "");  // the program is ending meanwhile
        return;
    }
    const bool sent = *outcome != SendOutcome::NotSent;
    ui_.ShowProgress(boxTitle, e.Text("SendFinalMsg"));
    if (*outcome == SendOutcome::Uploaded && fileAttached && settings_.deleteBugReportFileAfterSend) {
        // Its reports have arrived with this one. A mail handed to the mail
        // program may never go: then the file is the only copy, and stays.
        std::error_code ec;
        std::filesystem::remove(platform::Utf8Path(file), ec);
    }
    ui_.ShowProgress(boxTitle, "");
    if (!sent) ui_.ShowMessage(e.Text("TitleBar"), e.Text("SendFailMsg"));
}

std::optional<SendOutcome> QtCrashReporter::WaitForSend(const OutgoingReport& report, const std::string& boxTitle, const CrashException& e) {
    // The sender works in the background; the event loop runs meanwhile, so
    // the windows keep drawing and answering. Shared: the sender may report
    // after this function gave up waiting (the program is ending).
    struct State {
        bool finished = false;
        SendOutcome outcome = SendOutcome::NotSent;
        bool waiting = true;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    const std::map<SendStep, std::string> texts = {{SendStep::Connecting, e.Text("ConnMsg")},
                                                    {SendStep::SendingAttachments, e.Text("SendAttMsg")},
                                                    {SendStep::SendingMail, e.Text("SendMailMsg")}};
    sender_.StartSend(
        report,
        [this, state, texts, boxTitle](SendStep step) {
            if (state->waiting) ui_.ShowProgress(boxTitle, texts.at(step));
        },
        [state](SendOutcome outcome) {
            state->finished = true;
            state->outcome = outcome;
            state->loop.quit();
        });
    // Only `done` quits this loop; any other end is QCoreApplication::exit
    // (the program is ending), after which no event loop runs again.
    if (!state->finished) state->loop.exec();
    state->waiting = false;
    if (!state->finished) return std::nullopt;
    return state->outcome;
}

void QtCrashReporter::ShowException(const std::exception& error) {
    Report(boost::core::demangle(typeid(error).name()), error.what(), platform::CaptureStack(1), &error);
}

void QtCrashReporter::HandleCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        Report("unknown exception", "", platform::CaptureStack(1), nullptr);
    }
}

void QtCrashReporter::HandleFreeze() {
    std::string message =
        "no response of the user-interface thread for " + std::to_string(settings_.freezeTimeoutMs / 1000) + " s";
    if (!FirstReports("freeze", message, {}, true)) return;
    auto o = std::make_shared<Occurrence>(Build("freeze", std::move(message), platform::CaptureStack(1), true));
    CompleteAndSave(*o);
    // The box appears when the user-interface thread is back.
    QMetaObject::invokeMethod(this, [this, o] { Present(*o); }, Qt::QueuedConnection);
}

void QtCrashReporter::StartFreezeWatchdog(platform::Clock& clock) {
    watchdog_ = std::make_unique<platform::FreezeWatchdog>(clock, settings_.freezeTimeoutMs, [this] { HandleFreeze(); });
    heartbeat_.setInterval(1000);
    connect(&heartbeat_, &QTimer::timeout, this, [this] { watchdog_->Beat(); });
    heartbeat_.start();
    watchdog_->Start();
}

void QtCrashReporter::InstallFatalFaultHandler() {
    PrepareFaultReport();
    faultHandlerInstalled_ = true;
    platform::InstallFatalFaultHandler(true);
}

bool QtCrashReporter::CheckExecutable(const std::string& path) {
    return ReportExecutableCheck(path, CheckExecutableChecksum(path));
}

bool QtCrashReporter::ReportExecutableCheck(const std::string& file, ChecksumState state) {
    if (file.empty() || state != ChecksumState::Damaged) return true;
    std::string message = "the checksum of " + file + " does not match its contents";
    if (!FirstReports("bit fault", message, {}, false)) return true;
    Occurrence o = Build("bit fault", std::move(message), {}, false);
    o.exception.bitFault = true;
    o.moduleName = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
    CompleteAndSave(o);
    Present(o);
    // Before the event loop runs, QCoreApplication::exit has no effect: the
    // caller ends the program itself.
    return !ending_;
}

void QtCrashReporter::InstallTerminateHandler() { std::set_terminate(OnTerminate); }

int RunGuarded(QtCrashReporter& reporter, const std::function<int()>& body) {
    try {
        return body();
    } catch (...) {
        reporter.HandleCurrentException();
        return 1;
    }
}

}  // namespace corvane::crash
