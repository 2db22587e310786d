// The crash reporter: catches what escapes the event handlers and the entry
// point, fatal faults and a user-interface thread that stops responding,
// writes a bug report to the bug-report file, shows the exception box and,
// when the user asks for it, runs the send assistant and sends the report.
#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/crash_report.h"
#include "app/crash_ui.h"
#include "app/report_sender.h"
#include "platform/clock.h"
#include "platform/freeze_watchdog.h"
#include "platform/registry.h"

namespace corvane::app {

struct CrashReporterSettings {
    std::string appName = "Corvane";
    std::string bugReportFile = "bugreport.txt";
    std::size_t bugReportFileSize = 100000;
    std::uint32_t freezeTimeoutMs = 90000;
    std::string reportSendAs = "bugreport.txt";
    std::string screenshotSendAs = "screenshot.png";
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
    void ShowException(const std::exception& error) override;

    // Inside a catch block: reports the exception being handled.
    void HandleCurrentException();
    // Reports a freeze of the user-interface thread (any thread).
    void HandleFreeze();
    // Beats a watchdog from the user-interface thread's event loop.
    void StartFreezeWatchdog(platform::Clock& clock);
    // Writes a short report of a fatal fault before the process ends.
    void InstallFatalFaultHandler();
    // Tests the program file's checksum (executable_checksum.h); a damaged
    // file is reported and the box shown. The executable by default.
    void CheckExecutable(const std::string& path = {});
    // Takes over std::terminate (an exception that leaves a thread or the
    // entry point): report, then abort.
    void InstallTerminateHandler();

    int AutoDelay() const { return autoDelay_; }
    int ReportsHandled() const { return handled_; }

private:
    struct Occurrence {
        CrashException exception;
        QImage screenshot;
        std::string moduleName;  // for %modname%; the executable's when empty
    };

    Occurrence Build(std::string className, std::string message, std::string trace, bool frozen);
    void CompleteAndSave(Occurrence& occurrence);
    void Present(Occurrence& occurrence);
    void Send(Occurrence& occurrence);
    void RestoreOwnContact(AssistantForm& contact);
    void RememberOwnContact(const AssistantForm& contact);
    CrashHandlers* Handlers() const;

    platform::Registry& registry_;
    CrashUi& ui_;
    BugReportSender& sender_;
    CrashReporterSettings settings_;
    ApplicationControl control_;
    mutable std::mutex mutex_;
    CrashHandlers* handlers_ = nullptr;
    int autoDelay_ = 0;
    int handled_ = 0;
    int exceptionNumber_ = 0;
    bool presenting_ = false;
    bool ending_ = false;
    std::unique_ptr<platform::FreezeWatchdog> watchdog_;
    QTimer heartbeat_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Runs `body` (the entry point's work) and reports an exception that leaves it.
int RunGuarded(QtCrashReporter& reporter, const std::function<int()>& body);

}  // namespace corvane::app
