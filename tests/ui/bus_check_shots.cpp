// Pictures of the bus check window for the README: after a scan and after a
// raw exchange, drawn offscreen with the program's skin over the fake bus
// of the window's tests (a first-generation converter, its slaves as
// tests/netns/bus_check_test.cpp puts them behind the simulated one).
//
//   ui_bus_check_shots DIR [--lang 1..4]
//
// writes DIR/bus-check-scan.png and DIR/bus-check-send.png (English, the
// README's); another language adds "-N" to the names (for a look at its
// texts). Exits with 1 when a picture could not be written.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/data_module.h"
#include "app/skin.h"
#include "fakes/app_fakes.h"
#include "fakes/fake_bus.h"
#include "fakes/fake_bus_check_host.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "platform/registry/registry_memory.h"
#include "ui/bus_check_window.h"
#include "ui_bus_check_window.h"

namespace {

using namespace corvane;

void WaitIdle(ui::TfrmBusCheck& window) {
    while (window.Running() != ui::TfrmBusCheck::Task::kNone) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
}

bool Save(ui::TfrmBusCheck& window, const QString& path) {
    QCoreApplication::processEvents();
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("Wrote %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--lang")) {
        std::fprintf(stderr, "usage: %s DIR [--lang 1..4]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int language = argc == 4 ? std::atoi(argv[3]) : lang::kEnglish;
    if (language < lang::kPortuguese || language > lang::kFrench) {
        std::fprintf(stderr, "--lang takes 1 (Portuguese), 2 (English), 3 (Spanish) or 4 (French)\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    app::ApplySkin(application);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(folder));
        return 1;
    }

    // The run's language, as the supervisory software writes it.
    platform::InMemoryRegistry registry;
    registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
    registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                        platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
    testing::FakeFolders folders;
    testing::FakeCrashReporter reporter;
    app::TdmGlobal dm({registry, folders, reporter,
                       [](const app::SkinTexts&) { return std::make_unique<fakes::RecordingMessageBox>(); },
                       [] { return 96; }});  // every confirmation answered with its first button: Yes

    fakes::SharedClock clock;
    fakes::FakeBus bus(clock);
    fakes::FakeSlave boiler;
    boiler.address = 1;
    boiler.holding = {100, 200, 300};
    fakes::FakeSlave pump;
    pump.address = 2;
    pump.holding = {1450, 38};
    pump.latencyMs = 7;
    fakes::FakeSlave noisy;
    noisy.address = 5;
    noisy.holding = {1, 2};
    noisy.crcError = true;
    fakes::FakeSlave refusing;
    refusing.address = 9;
    refusing.exception = 2;
    fakes::FakeSlave meter;
    meter.address = 17;
    meter.holding = {4660, 22136};
    meter.latencyMs = 12;
    bus.slaves = {boiler, pump, noisy, refusing, meter};
    fakes::FakeBusCheckHost host(bus, clock);

    discovery::TEthernetItem converter;
    converter.DeviceName = "Boiler room";
    converter.IpAddress = "10.77.1.10";
    converter.MacAddress = "00:1A:2B:01:00:10";
    converter.SetFirmwareVersion(1.07);

    ui::TfrmBusCheck window(dm, host, converter, "");
    window.show();
    WaitIdle(window);
    auto& form = window.Form();

    const QString suffix = language == lang::kEnglish ? QString() : QStringLiteral("-%1").arg(language);
    form.edLastSlave->setValue(20);
    form.edCount->setValue(2);
    form.btScanStart->click();
    WaitIdle(window);
    bool written = Save(window, folder + "/bus-check-scan" + suffix + ".png");

    // A slave whose replies are garbled, then one that answers.
    form.rbHex->setChecked(true);
    form.cbAppendCrc->setChecked(true);
    for (const char* typed : {"05 03 00 00 00 02", "01 03 00 00 00 03"}) {
        form.edSend->setText(QString::fromLatin1(typed));
        form.btSend->click();
        WaitIdle(window);
    }
    written = Save(window, folder + "/bus-check-send" + suffix + ".png") && written;
    return written ? 0 : 1;
}
