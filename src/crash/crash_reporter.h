// The crash reporter: catches what escapes the event handlers and the entry
// point, fatal faults and a user-interface thread that stops responding,
// writes a bug report to the bug-report file, shows the exception box and,
// when the user asks for it, runs the send assistant and sends the report.
#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crash/crash_report.h"
#include "crash/crash_texts.h"
#include "crash/crash_ui.h"
#include "crash/executable_checksum.h"
#include "crash/report_sender.h"
#include "platform/system/clock.h"
#include "platform/crash/freeze_watchdog.h"
#include "platform/registry/registry.h"

namespace corvane::crash {

struct CrashReporterSettings {
    std::string appName = "Corvane";
    // Written only once it is an absolute path (the entry point gives the
    // error-log folder's before any handler is installed).
    std::string bugReportFile = "bugreport.txt";
    std::size_t bugReportFileSize = 100000;
    std::uint32_t freezeTimeoutMs = 90000;
    std::string reportSendAs = "bugreport.txt";
    std::string screenshotSendAs = "screenshot.png";
    // The same exception (see SameExceptionKey) is reported this often per
    // run, a freeze this often; 0: no limit.
    int sameExceptionReports = 1;
    int freezeReports = 2;
    // The "please wait" box while a report is being made.
    bool pleaseWaitBox = true;
    // The whole bug-report file goes with a sent report, under this name,
    // and is deleted once an upload of the report was confirmed.
    bool attachBugReportFile = true;
    std::string bugReportFileSendAs = "bugreport-file.txt";
    bool deleteBugReportFileAfterSend = true;
};

// What makes two exceptions "the same": the exception's class, its message
// and the place where the crash reporter received it (the return addresses
// of the receiving thread's stack, which are the same within a run for the
// same call path).
struct SameExceptionKey {
    std::string exceptionClass;
    std::string message;
    std::vector<std::uintptr_t> place;
    auto operator<=>(const SameExceptionKey&) const = default;
};

class QtCrashReporter final : public QObject, public CrashReporter {
    Q_OBJECT

public:
    // What happens on restart and close; by default the program starts itself
    // again (restart) and its event loops end. Later errors are only saved.
    using ApplicationControl = std::function<void(CrashAction)>;

    QtCrashReporter(platform::Registry& registry, CrashUi& ui, BugReportSender& sender,
                    CrashReporterSettings settings = {}, ApplicationControl control = {});
    ~QtCrashReporter() override;

    // CrashReporter
    void SetHandlers(CrashHandlers* handlers) override;
    std::string BugReportFile() const override;
    void SetBugReportFile(const std::string& path) override;
    void SetAutoDelay(int seconds) override { autoDelay_ = seconds; }
    void SetTextLanguage(int languageNumber) override;
    void ShowException(const std::exception& error) override;

    // Inside a catch block: reports the exception being handled.
    void HandleCurrentException();
    // Reports a freeze of the user-interface thread (any thread).
    void HandleFreeze();
    // Beats a watchdog from the user-interface thread's event loop.
    void StartFreezeWatchdog(platform::Clock& clock);
    // Writes a short report of a fatal fault before the process ends: the
    // time, the fault, its addresses and the loaded modules with theirs
    // (prepared now and whenever the bug-report file changes; the handler
    // only fills in and writes).
    void InstallFatalFaultHandler();
    // Tests the checksum of the program file `path` (executable_checksum.h);
    // a damaged file is reported and the box shown.
    bool CheckExecutable(const std::string& path);
    // The same for a check already made (the start-up makes it in a thread
    // of its own while Qt starts). False when the user chose to restart or
    // close the program in the box: the caller then ends it.
    bool ReportExecutableCheck(const std::string& file, ChecksumState state);
    // Takes over std::terminate (an exception that leaves a thread or the
    // entry point): report, then abort.
    void InstallTerminateHandler();

    // The automatic-action delay is kept but has no effect: the reporter
    // never restarts or closes the program by itself, only at the user's
    // choice in the exception box.
    int AutoDelay() const { return autoDelay_; }
    // Reports written to the bug-report file.
    int ReportsHandled() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }
    // Occurrences left out as repeats of one already reported.
    int RepeatsLeftOut() const {
        std::lock_guard lock(mutex_);
        return repeatsLeftOut_;
    }

private:
    struct Occurrence {
        CrashException exception;
        QImage screenshot;
        std::string moduleName;  // for %modname%; the executable's when empty
        std::vector<std::uintptr_t> frames;
    };

    // False for a repeat that is not to be reported again; the data module's
    // handler still sees it, so that what it attaches to the next report
    // (an SQL error code) is not carried over to another one.
    bool FirstReports(const std::string& className, const std::string& message,
                      const std::vector<std::uintptr_t>& frames, bool frozen);
    void Report(std::string className, std::string message, std::vector<std::uintptr_t> frames,
                const std::exception* error);
    Occurrence Build(std::string className, std::string message, std::vector<std::uintptr_t> frames, bool frozen);
    void CompleteAndSave(Occurrence& occurrence);
    void Present(Occurrence& occurrence);
    void Send(Occurrence& occurrence);
    // The outcome of the send; none when the program began to end meanwhile.
    std::optional<SendOutcome> WaitForSend(const OutgoingReport& report, const std::string& boxTitle,
                                    const CrashException& e);
    void RestoreOwnContact(AssistantForm& contact);
    void RememberOwnContact(const AssistantForm& contact);
    CrashHandlers* Handlers() const;
    void PrepareFaultReport();

    platform::Registry& registry_;
    CrashUi& ui_;
    BugReportSender& sender_;
    CrashReporterSettings settings_;
    ApplicationControl control_;
    mutable std::mutex mutex_;
    CrashHandlers* handlers_ = nullptr;
    int autoDelay_ = 0;
    int handled_ = 0;
    int repeatsLeftOut_ = 0;
    int exceptionNumber_ = 0;
    int freezesReported_ = 0;
    std::map<SameExceptionKey, int> exceptionsReported_;
    CrashTextList ownTexts_;  // the run's language, for reports without hooks
    bool presenting_ = false;
    int making_ = 0;  // reports being made on the user-interface thread
    bool ending_ = false;
    std::atomic<bool> faultHandlerInstalled_{false};
    std::unique_ptr<platform::FreezeWatchdog> watchdog_;
    QTimer heartbeat_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Runs `body` (the entry point's work) and returns its result; an exception
// that leaves it is reported, and the result is then 1: the program failed.
int RunGuarded(QtCrashReporter& reporter, const std::function<int()>& body);

}  // namespace corvane::crash
