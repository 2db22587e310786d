// The bus check window with the program's own services (src/main/gui): the
// converter's settings read through the transport libraries the program
// extracts, its data port scanned and sent to through the system's sockets,
// its serial speed set and set back as `corvane-cli set` sets it; against
// corvane-sim's converters and the simulated buses behind them, from a PC
// namespace joined to them by a veth link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data_module.h"
#include "app/library_files.h"
#include "fakes/app_fakes.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "main/gui/bus_check_services.h"
#include "platform/net/sockets.h"
#include "platform/registry/registry_memory.h"
#include "platform/system/clock.h"
#include "support/netns_lab.h"
#include "support/qt_app.h"
#include "support/user_data_folder.h"
#include "ui/bus_check_window.h"
#include "ui_bus_check_window.h"

namespace corvane::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr const char* kConverters = R"(
# First generation (9600, fixed): two slaves and one whose replies carry a wrong CRC.
[converter]
ip = 10.77.3.10/24
mac = 00:1A:2B:01:03:10
generation = 1
name = Boiler room

[slave]
address = 1
holding = 100 200 300

[slave]
address = 5
holding = 1
crc_error = yes

[slave]
address = 17
holding = 4660

# Second generation behind a password, at 19200 on a bus of 9600.
[converter]
ip = 10.77.3.11/24
mac = 00:1A:2B:02:03:11
generation = 2
firmware = NXR-730 2.10
name = Pump station
password = yes
password_text = admin
baud_rate = 19200
bus_baud = 9600

[slave]
address = 2
holding = 55

# Its IP filter keeps the PC out.
[converter]
ip = 10.77.3.13/24
mac = 00:1A:2B:02:03:13
generation = 2
firmware = NXR-730 2.10
name = Filtered
filter = yes
filter_start = 10.77.3.200
filter_end = 10.77.3.210
)";

// Runs the event loop until the window has no task. Each pass blocks until an event arrives, so
// there is no busy waiting, but no time limit either: a task that never ends hangs the test. The
// last call delivers what is still queued before the caller reads the labels.
void WaitIdle(TfrmBusCheck& window) {
    while (window.Running() != TfrmBusCheck::Task::kNone) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
}

// A cell without an item becomes an empty string, so the result has one entry for each column and
// ElementsAre can match the whole row.
std::vector<std::string> Row(const QTableWidget& table, int row) {
    std::vector<std::string> cells;
    for (int column = 0; column < table.columnCount(); ++column) {
        const QTableWidgetItem* item = table.item(row, column);
        cells.push_back(item ? item->text().toStdString() : "");
    }
    return cells;
}

class BusCheckLab : public ::testing::Test {
protected:
    BusCheckLab() {
        // Qt needs its application object before the first widget is made.
        corvane::testing::QtApp();
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.77.3.1/24", "dev", "eth0", "10.77.3.254/24");
        // Added before the simulator starts, so that it finds all its converters' addresses on the
        // interface.
        for (const char* cidr : {"10.77.3.10/24", "10.77.3.11/24", "10.77.3.13/24"})
            lab_.AddAddress("dev", "eth0", cidr);
        lab::Process& sim =
            lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("converters.ini", kConverters)});
        lab_.WaitForUdpPort("dev", 5000, &sim);
        inside_.emplace(lab_.Enter("pc"));  // and so the windows' workers, made from this thread

        // A writable array, because mkdtemp puts the drawn name in place of the X's. If it fails,
        // tempFolder_ stays empty and the destructor removes nothing.
        char folder[] = "/tmp/corvane-ui-bus-XXXXXX";
        if (::mkdtemp(folder) != nullptr) tempFolder_ = folder;
        libraries_ = app::LibraryFiles::Extract(tempFolder_ + "/", app::LibraryFiles::DrawRunNumber());
        // Must come before a window is opened, as opening one reads the converter's settings
        // through these libraries.
        services_.SetLibraries(libraries_->LibraryPathV1(), libraries_->LibraryPathV2());

        // The language is stored before the data module is built on this registry. The tests
        // compare the window's English texts.
        registry_.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry_.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                             platform::RegValue::Dword(lang::kEnglish));
        dm_ = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry_, folders_, reporter_,
            [](const app::SkinTexts&) { return std::make_unique<corvane::fakes::RecordingMessageBox>(); },
            [] { return 96; }});
    }

    ~BusCheckLab() override {
        // The member would otherwise outlive this body and still be there when its folder is
        // deleted below.
        libraries_.reset();
        if (!tempFolder_.empty()) std::filesystem::remove_all(tempFolder_);
    }

    // Builds by hand the item a search would have found. Firmware 1.0 or 2.1 stands for the
    // generation. No name is set, so the window's label shows none, although the simulator calls
    // its converter "Boiler room".
    static discovery::TEthernetItem Converter(const char* ip, const char* mac, int generation, bool password) {
        discovery::TEthernetItem item;
        item.IpAddress = ip;
        item.MacAddress = mac;
        item.HasPassword = password;
        item.SetFirmwareVersion(generation == 1 ? 1.0 : 2.1);
        return item;
    }

    // The window on `converter`, shown, its settings read.
    std::unique_ptr<TfrmBusCheck> Open(const discovery::TEthernetItem& converter, const std::string& password = "") {
        auto window = std::make_unique<TfrmBusCheck>(*dm_, services_, converter, password);
        window->show();
        // Showing the window starts the reading of the settings. Once it is idle, the status label
        // holds the outcome, and a test can click without meeting a task still running.
        WaitIdle(*window);
        return window;
    }

    corvane::testing::UserDataFolder data_;  // where the speed finder's writes are logged
    lab::NetnsLab lab_{"uibus"};
    // Declared after lab_, so it is destroyed first and the thread leaves pc before the lab is
    // taken down.
    std::optional<lab::NetnsLab::Guard> inside_;
    std::unique_ptr<platform::SocketApi> sockets_ = platform::CreateSystemSocketApi();
    std::unique_ptr<platform::Clock> clock_ = platform::CreateSystemClock();
    // Built from the sockets and the clock, which therefore have to be declared above it.
    gui::BusCheckServices services_{*sockets_, *clock_, lang::kEnglish};
    std::string tempFolder_;
    std::unique_ptr<app::LibraryFiles> libraries_;
    platform::InMemoryRegistry registry_;
    corvane::testing::FakeFolders folders_;
    corvane::testing::FakeCrashReporter reporter_;
    // Declared after the registry, folders and reporter it is given, so it goes before them. The
    // windows are local to the tests and go earlier still.
    std::unique_ptr<app::TdmGlobal> dm_;
};

TEST_F(BusCheckLab, TheDataPortReadFromTheSettingsIsScannedAndSentTo) {
    const auto window = Open(Converter("10.77.3.10", "00:1A:2B:01:03:10", 1, false));
    auto& form = window->Form();
    EXPECT_EQ(form.lbConverter->text().toStdString(),
              "Converter  (00:1A:2B:01:03:10) at 10.77.3.10: operation port 4001, 9600 baud");
    // Stops the test here if the settings were not read, since the scan below depends on them.
    ASSERT_EQ(form.lbStatus->text(), "Ready");

    form.edLastSlave->setValue(17);
    form.btScanStart->click();
    WaitIdle(*window);
    // One row for each address from 1 to 17, answered or not, so slave n is in row n - 1: slave 5
    // in row 4, slave 17 in row 16.
    ASSERT_EQ(form.sgSlaves->rowCount(), 17);
    // The last cell is the slave's first holding register, 100 of 100 200 300. The third is not
    // compared.
    EXPECT_THAT(Row(*form.sgSlaves, 0), ElementsAre("1", "answered", ::testing::_, "100"));
    // Slave 5 replies with a wrong CRC. It counts as garbled, not as silent, and stays out of the
    // answered slaves in the summary.
    EXPECT_EQ(Row(*form.sgSlaves, 4)[1], "garbled");
    EXPECT_THAT(Row(*form.sgSlaves, 16), ElementsAre("17", "answered", ::testing::_, "4660"));
    EXPECT_THAT(form.lbSummary->text().toStdString(),
                MatchesRegex("2 slaves answered: 1, 17; 1 garbled reply: check the baud rate and the wiring \\(two "
                             "slaves on one address, a missing terminator\\) \\(17 asked in [0-9.]+ s\\)"));

    // A Modbus request typed without a CRC: slave 1, function 3 (read holding registers), from
    // register 0, three registers. The reply decoded below holds all three values.
    form.edSend->setText("01 03 00 00 00 03");
    form.btSend->click();
    WaitIdle(*window);
    // A lower bound: the request takes row 0 and the reply has to add at least one more.
    ASSERT_GE(form.sgLog->rowCount(), 2);
    EXPECT_EQ(Row(*form.sgLog, 0)[1], "sent");
    EXPECT_EQ(form.lbFrame->text(), "A valid Modbus reply from slave 1, function 3: registers 100 200 300");
    EXPECT_EQ(form.lbStatus->text(), "Ready");
}

TEST_F(BusCheckLab, AProtectedConverterIsReadWithThePasswordTyped) {
    const discovery::TEthernetItem pump = Converter("10.77.3.11", "00:1A:2B:02:03:11", 2, true);
    // The window still opens with a wrong password. The status gives the reason, and without a
    // data port there is nothing to scan, so the button stays disabled.
    const auto refused = Open(pump, "wrong");
    EXPECT_EQ(refused->Form().lbStatus->text(), "The converter's settings could not be read: Invalid password");
    EXPECT_FALSE(refused->Form().btScanStart->isEnabled());

    const auto window = Open(pump, "admin");
    // The speed shown is the converter's own setting, 19200, not the 9600 of the bus behind it.
    EXPECT_THAT(window->Form().lbConverter->text().toStdString(),
                ::testing::EndsWith("operation port 4001, 19200 baud"));
    EXPECT_EQ(window->Form().lbStatus->text(), "Ready");
}

TEST_F(BusCheckLab, AnIpFilterThatKeepsThisComputerOutIsSaid) {
    const auto window = Open(Converter("10.77.3.13", "00:1A:2B:02:03:13", 2, false));
    // The settings can be read although the filter keeps the PC out, which is how the window knows
    // the range. It compares the PC's own address with it and blocks the scan instead of letting
    // it run into silence.
    EXPECT_EQ(window->Form().lbStatus->text(),
              "The converter's IP filter accepts data connections only from 10.77.3.200 to 10.77.3.210; this PC is "
              "10.77.3.1");
    EXPECT_FALSE(window->Form().btScanStart->isEnabled());
}

// At 19200 on a bus of 9600: the speed finder sets 9600 (written, the
// converter restarted and answering again), finds slave 2 there, and sets
// the converter's own speed back.
TEST_F(BusCheckLab, TheSpeedFinderFindsTheBussSpeedAndSetsTheConvertersOwnBack) {
    const discovery::TEthernetItem pump = Converter("10.77.3.11", "00:1A:2B:02:03:11", 2, true);
    const auto window = Open(pump, "admin");
    auto& form = window->Form();
    // Slaves 1 to 3 are enough to include slave 2, the one on this bus, and keep the number of
    // unanswered requests small.
    form.edLastSlave->setValue(3);
    // The converter's present speed comes first and needs no write. Setting 9600 and going back to
    // 19200 makes the two writes counted below.
    form.edSpeeds->setText("19200,9600");
    form.btSpeedStart->click();
    WaitIdle(*window);
    ASSERT_EQ(form.sgSpeeds->rowCount(), 2);
    EXPECT_THAT(Row(*form.sgSpeeds, 0), ElementsAre("19200", "0", ::testing::_, ::testing::_, ""));
    // The second cell counts the slaves that answered, and the last names them: slave 2 here, none
    // in the row for 19200.
    EXPECT_THAT(Row(*form.sgSpeeds, 1), ElementsAre("9600", "1", "0", "1", "2"));
    EXPECT_EQ(form.lbSpeedNote->text(), "The bus answers at 9600 baud; the converter is back at 19200 baud");
    // Reads the setting from the converter again, so the return to 19200 does not rest on the
    // window's own note.
    EXPECT_EQ(services_.ReadDataPort(pump, "admin").port.baud, 19200u);
    // Both writes are in the user's log of changes, as the window's.
    const std::vector<std::string> lines = data_.ChangeLogLines();
    // Must stop the test on another count, because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    // The order matters: the change to 9600 is logged first, the return to 19200 second, so the
    // old and new values swap places.
    for (const auto& [line, from, to] : {std::tuple{lines[0], 19200, 9600}, std::tuple{lines[1], 9600, 19200}}) {
        const auto entry = nlohmann::json::parse(line);
        EXPECT_EQ(entry["tool"], "window") << line;
        EXPECT_EQ(entry["verb"], "bus check") << line;
        EXPECT_EQ(entry["mac"], "00:1A:2B:02:03:11") << line;
        // Compares the whole array, so a write that touched a second setting would fail here.
        EXPECT_EQ(entry["changes"], nlohmann::json::array({{{"setting", "baud_rate"}, {"old", from}, {"new", to}}}))
            << line;
        EXPECT_EQ(entry["restart"], true) << line;
        EXPECT_EQ(entry["result"], "verified") << line;
    }
}

}  // namespace
}  // namespace corvane::ui
