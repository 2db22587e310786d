// Corvane: finds the NXR-730 converters on the local network, shows and edits
// their network settings, and restarts them.
//
// The entry point makes the three long-lived objects (the shared services,
// the main window, the progress window) and runs the event loop. Whatever
// escapes is shown by the crash reporter; the program then ends with 0.
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "crash/crash_reporter.h"
#include "app/data_module.h"
#include "crash/executable_checksum.h"
#include "crash/guarded_application.h"
#include "app/library_files.h"
#include "app/screen_scaling.h"
#include "app/skin.h"
#include "app/skin_message_box.h"
#include "app/skin_translator.h"
#include "app/title_bar.h"
#include "platform/system/clock.h"
#include "platform/registry/registry.h"
#include "platform/net/sockets.h"
#include "platform/registry/special_folders.h"
#include "platform/crash/system_info.h"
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
    // The program file's checksum reads the whole file: it is computed while
    // Qt starts, and acted on below, before anything else runs.
    auto checksum = std::async(std::launch::async, [] {
        std::string self = platform::ExecutablePath();
        const auto state = self.empty() ? crash::ChecksumState::Unreadable : crash::CheckExecutableChecksum(self);
        return std::make_pair(std::move(self), state);
    });
    crash::GuardedApplication application(argc, argv);
    app::NameApplication();  // captions stay exactly the windows' texts

    auto registry = platform::CreateSystemRegistry();
    auto folders = platform::CreateSystemFolders();
    auto clock = platform::CreateSystemClock();
    auto sockets = platform::CreateSystemSocketApi();
    crash::QtCrashUi crashUi;
    crash::DesktopReportSender sender(Setting("CORVANE_REPORT_URL", ""),
                                    Setting("CORVANE_REPORT_MAIL", "bugreport@brenmoor.example"),
                                    folders->TempPath());
    crash::QtCrashReporter reporter(*registry, crashUi, sender);
    application.SetCrashReporter(&reporter);
    reporter.InstallTerminateHandler();
    reporter.InstallFatalFaultHandler();
    const auto [self, state] = checksum.get();
    reporter.ReportExecutableCheck(self, state);  // a damaged program file is reported before anything runs

    return crash::RunGuarded(reporter, [&] {
        app::TdmGlobal dm({*registry, *folders, reporter,
                           [](const app::SkinTexts& texts) { return std::make_unique<app::SkinMessageBox>(texts); },
                           [] { return app::ScreenScalingPpi(); }});
        app::ApplySkin(application);
        app::SkinTranslator skinTexts(dm.Skin());  // Qt's own menus and buttons in the run's language
        QApplication::installTranslator(&skinTexts);
        reporter.StartFreezeWatchdog(*clock);

        ui::DataModuleMessages messages(dm);
        ui::PlainMessageBox plain;
        ui::QtEventPump events;
        ui::TProgresso progress(dm);
        ui::TfrmUserInterface window({dm, progress, *sockets, *clock,
                                      ui::MakeModelFactory(dm, messages, plain, events, *clock), [&dm] {
                                          return app::LibraryFiles::Extract(dm.TempFolder(),
                                                                            app::LibraryFiles::DrawRunNumber());
                                      },
                                      &events});
        progress.setParent(&window, progress.windowFlags());  // stays above the main window
        window.show();
        ReportShownWhenSet();
        QApplication::exec();
        progress.setParent(nullptr);
        return 0;
    });
}
