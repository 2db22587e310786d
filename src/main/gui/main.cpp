// Corvane: finds the NXR-730 converters on the local network, shows and edits
// their network settings, and restarts them.
//
// The entry point makes the long-lived objects (the shared services, the
// main window; the progress window when an operation first shows it) and
// runs the event loop. Whatever
// escapes is shown by the crash reporter; the program then ends with 1.
// SIGTERM, SIGINT and SIGHUP (on Windows the console's and the session's
// end) end it in order, as its Exit button does, with the status the request
// to end gives (128 + the signal's number on POSIX), also in a search.
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/data_module.h"
#include "app/library_files.h"
#include "app/screen_scaling.h"
#include "app/skin.h"
#include "app/skin_message_box.h"
#include "app/skin_translator.h"
#include "app/title_bar.h"
#include "crash/crash_reporter.h"
#include "crash/executable_checksum.h"
#include "crash/guarded_application.h"
#include "crash/report_upload.h"
#include "main/gui/bus_check_services.h"
#include "main/gui/options.h"
#include "platform/crash/system_info.h"
#include "platform/fonts/font_configuration.h"
#include "platform/net/sockets.h"
#include "platform/registry/registry.h"
#include "platform/registry/special_folders.h"
#include "platform/system/clock.h"
#include "platform/system/end_requests.h"
#include "platform/system/start_heap.h"
#include "ui/main_window.h"
#include "ui/model_factory.h"
#include "ui/progress_window.h"

namespace {

// Where a bug report goes when the user sends it: settings of the machine,
// empty (mail only, through the desktop's mail program) unless set.
std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// With CORVANE_REPORT_SHOWN set, the start-up benchmark learns when the main
// window is shown and the event loop runs: "shown" and the monotonic clock in
// nanoseconds on standard output.
void ReportShownWhenSet() {
    if (std::getenv("CORVANE_REPORT_SHOWN") == nullptr) return;
    QTimer::singleShot(0, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("shown %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    if (const auto answered = gui::AnswerCommandLine(argc, argv)) return *answered;  // --help, --version
    // What the start allocates up to the shown window comes from pages made
    // ready in one request, not from a trap at each page (the sizes are
    // measured in docs/performance.md).
    platform::PrepareStartHeap(std::size_t{768} * 1024);
    // The system's font configuration is read beside the start; the first
    // window's first text would otherwise wait for it (see Wait below).
    platform::FontConfigurationLoad fonts;
    // The program file's checksum reads the whole file: computed here, acted
    // on below, before anything else runs. In a thread beside Qt's start it
    // cost the start more than it takes: the two threads' page faults and
    // heap growth wait for each other (docs/performance.md).
    const std::string self = platform::ExecutablePath();
    const crash::ChecksumState state =
        self.empty() ? crash::ChecksumState::Unreadable : crash::CheckExecutableChecksum(self);
    crash::GuardedApplication application(argc, argv);
    app::NameApplication();  // captions stay exactly the windows' texts

    // A request to end closes every window (a search or a message box in
    // progress included) and ends the event loops; the program then shuts
    // down as after Exit and removes its files. A request that comes before
    // the event loop runs is kept until then.
    std::atomic<int> endStatus{-1};
    const auto endRequests = platform::EndRequestWatch::Start([&endStatus](int status) {
        int none = -1;
        endStatus.compare_exchange_strong(none, status);
        QMetaObject::invokeMethod(
            qApp,
            [status] {
                QApplication::closeAllWindows();
                QCoreApplication::exit(status);
            },
            Qt::QueuedConnection);
    });

    auto registry = platform::CreateSystemRegistry();
    auto folders = platform::CreateSystemFolders();
    auto clock = platform::CreateSystemClock();
    auto sockets = platform::CreateSystemSocketApi();
    crash::QtCrashUi crashUi;
    // The error-log folder is known, and made, before any handler is
    // installed: what is reported at start goes there, never into the
    // folder the program was started from.
    const std::string errorLogFolder = app::ErrorLogFolderOf(*folders);
    folders->CreatePrivateDirectories(errorLogFolder);  // the user's alone (also when an older version made it)
    crash::DesktopReportSender sender(Setting("CORVANE_REPORT_URL", ""),
                                    Setting("CORVANE_REPORT_MAIL", "bugreport@brenmoor.example"), errorLogFolder,
                                    crash::DefaultUploadModulePath());
    crash::CrashReporterSettings crashSettings;
    crashSettings.bugReportFile = errorLogFolder + crashSettings.bugReportFile;
    crash::QtCrashReporter reporter(*registry, crashUi, sender, crashSettings);
    application.SetCrashReporter(&reporter);
    reporter.InstallTerminateHandler();
    reporter.InstallFatalFaultHandler();
    // A damaged program file is reported before anything runs, with the
    // reporter's built-in English texts (no language is known yet).
    // The end request watch is told when the program has ended (on Windows
    // the system waits for that before it ends the process).
    const auto ended = [&endRequests](int status) {
        if (endRequests) endRequests->Finished();
        return status;
    };
    if (!reporter.ReportExecutableCheck(self, state)) return ended(1);

    const int status = crash::RunGuarded(reporter, [&] {
        app::TdmGlobal dm({*registry, *folders, reporter,
                           [](const app::SkinTexts& texts) { return std::make_unique<app::SkinMessageBox>(texts); },
                           [] { return app::ScreenScalingPpi(); }});
        app::ApplySkin(application);
        app::SkinTranslator skinTexts(dm.Skin());  // Qt's own menus and buttons in the run's language
        QApplication::installTranslator(&skinTexts);
        // The watchdog watches the event loop: it starts when the loop runs.
        QTimer::singleShot(0, &reporter, [&reporter, &clock] { reporter.StartFreezeWatchdog(*clock); });

        fonts.Wait();  // the window's first text takes the fonts from it
        ui::DataModuleMessages messages(dm);
        ui::PlainMessageBox plain;
        ui::QtEventPump events;
        ui::ProgressWindowOnDemand progress(dm);  // made when an operation first shows it
        gui::BusCheckServices busCheck(*sockets, *clock, dm.LanguageNumber());
        ui::TfrmUserInterface window(
            {dm, progress, *sockets, *clock, ui::MakeModelFactory(dm, messages, plain, events, *clock),
             [temp = dm.TempFolder()] { return app::LibraryFiles::Extract(temp, app::LibraryFiles::DrawRunNumber()); },
             &events, &busCheck});
        busCheck.SetLibraries(window.LibraryPathV1(), window.LibraryPathV2());
        progress.SetOwner(&window);  // stays above the main window, and goes with it
        window.show();
        ReportShownWhenSet();
        if (endStatus.load() >= 0) return endStatus.load();
        const int loopStatus = QApplication::exec();
        // A request to end sets the status the program ends with, whatever
        // the event loop returns: one that comes during a search (or a wait)
        // closes the windows while the search still handles the messages,
        // and the quit that the last closed window posts is handled there,
        // which ends the event loop with 0 instead.
        return endStatus.load() >= 0 ? endStatus.load() : loopStatus;
    });
    return ended(status);
}
