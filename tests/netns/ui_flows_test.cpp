// The user's flows end to end: the real windows, driven by their component
// names, with the real configuration models over the transport libraries
// that the program extracts for its run, the system's sockets and clock,
// inside a PC namespace joined to corvane-sim's converters by a veth link.
// Every broadcast search lasts its real ten seconds, so each flow is its own
// test and ctest can run them side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data_module.h"
#include "app/library_files.h"
#include "app/skin_message_box.h"
#include "config/tea.h"
#include "fakes/app_fakes.h"
#include "fakes/counting_sockets.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "platform/net/sockets.h"
#include "platform/registry/registry_memory.h"
#include "platform/system/clock.h"
#include "sim/core/config.h"
#include "support/file_text.h"
#include "support/message_box_watch.h"
#include "support/netns_lab.h"
#include "support/qt_app.h"
#include "support/user_data_folder.h"
#include "ui/configuration_window.h"
#include "ui/insert_ip_window.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/model_factory.h"
#include "ui/progress_window.h"

namespace corvane::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kPcAddress = "10.79.1.1";
constexpr std::uint32_t kPc = 0x0A4F0101;  // 10.79.1.1

// Texts of the run's language (English unless a test chooses another).
constexpr const char* kWifiMessageFrench =
    "Ce convertisseur ne peut pas être configuré via Corvane. Reportez-vous au manuel pour plus d'informations.";
constexpr const char* kSaved = "Data saved successfully";
constexpr const char* kRestartNeeded = "To use the new changes you need to restart the converter.";
constexpr const char* kInvalidPassword = "Invalid password";

// Grid columns.
enum Column { kNumber = 0, kName, kMac, kIp, kMask, kGateway, kPassword, kModel, kPort };

class UiFlows : public ::testing::Test {
protected:
    UiFlows() {
        corvane::testing::QtApp();
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", std::string(kPcAddress) + "/24", "dev", "eth0", "10.79.1.254/24");
        char folder[] = "/tmp/corvane-ui-flows-XXXXXX";
        if (::mkdtemp(folder) != nullptr) tempFolder_ = std::string(folder) + "/";
    }

    // The main window's end removes the run's library files and their folder.
    void TearDown() override {
        for (auto& timer : timers_) timer->stop();
        if (!window_) return;
        progress_->setParent(nullptr);
        window_.reset();
        EXPECT_TRUE(std::filesystem::is_empty(tempFolder_)) << "files left in " << tempFolder_;
    }

    ~UiFlows() override {
        for (auto& timer : timers_) timer->stop();
        if (window_) progress_->setParent(nullptr);
        window_.reset();
        progress_.reset();
        inside_.reset();
        if (!tempFolder_.empty()) std::filesystem::remove_all(tempFolder_);
    }

    // Behind the converters' namespace, a network of its own (10.88.0.0/24)
    // that the PC reaches through a router but no broadcast of the PC reaches.
    void AddFartherNetwork() {
        lab_.AddNamespace("far");
        lab_.Link("dev", "far0", "10.88.0.254/24", "far", "far0", "");
        lab::Process& route = lab_.Spawn("pc", {"ip", "route", "add", "10.88.0.0/24", "via", "10.79.1.254"});
        while (lab_.Running(route)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(route.status, 0) << lab_.ReadLog(route);
    }

    // Starts corvane-sim with `ini` (with a command log), moves this thread
    // into the PC namespace and makes the program's objects there, as the
    // entry point makes them, in `language`; shows the main window. Message
    // boxes are recorded, or with `realBoxes` shown as the program shows them.
    void Start(const std::string& ini, int language = lang::kEnglish, bool realBoxes = false) {
        for (const sim::ConverterSettings& converter : sim::ParseConfig(ini)) {
            const std::string address = sim::InterfaceAddressText(converter);
            lab_.AddAddress("dev", address.rfind("10.88.", 0) == 0 ? "far0" : "eth0", address);
        }
        commandLog_ = lab_.WriteFile("commands.log", "");
        simulator_ = &lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("converters.ini", ini),
                                         "--command-log", commandLog_});
        lab_.WaitForUdpPort("dev", 5000, simulator_);
        inside_.emplace(lab_.Enter("pc"));

        registry_.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry_.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                             platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
        dm_ = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry_, folders_, reporter_,
            [this, realBoxes](const app::SkinTexts& texts) -> std::unique_ptr<ports::MessageBox> {
                if (realBoxes) return std::make_unique<app::SkinMessageBox>(texts);
                auto box = std::make_unique<corvane::fakes::RecordingMessageBox>();
                messages_ = box.get();
                return box;
            },
            [] { return 96; }});
        modelMessages_ = std::make_unique<DataModuleMessages>(*dm_);
        progress_ = std::make_unique<TProgresso>(*dm_);
        ASSERT_FALSE(tempFolder_.empty());
        window_ = std::make_unique<TfrmUserInterface>(MainWindowServices{
            *dm_, *progress_, sockets_, *clock_, MakeModelFactory(*dm_, *modelMessages_, plain_, events_, *clock_),
            [this] { return app::LibraryFiles::Extract(tempFolder_, app::LibraryFiles::DrawRunNumber()); }});
        window_->onConfigurationWindow = [this](TfrmConfiguration&) { ++configurationWindows_; };
        progress_->setParent(window_.get(), progress_->windowFlags());
        window_->show();
        ASSERT_TRUE(realBoxes || messages_ != nullptr);
    }

    // Runs `action` once a modal window of type W is shown; the window is
    // closed afterwards if the action left it open (a failed assertion), so
    // that a test never waits for a window nobody closes.
    template <typename W>
    void WhenModal(std::function<void(W&)> action) {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, action] {
            auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible()) return;
            t->stop();
            action(*modal);
            if (modal->isVisible()) modal->reject();
        });
        t->start();
        timers_.push_back(std::move(timer));
    }

    // Runs `action` once `condition` holds (checked while events flow).
    void When(std::function<bool()> condition, std::function<void()> action) {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        t->setInterval(5);
        QObject::connect(t, &QTimer::timeout, [t, condition, action] {
            if (!condition()) return;
            t->stop();
            action();
        });
        t->start();
        timers_.push_back(std::move(timer));
    }
    // Runs `action` once the progress window shows `text`.
    void WhenProgressShows(const std::string& text, std::function<void(TProgresso&)> action) {
        When([this, text] { return progress_->isVisible() && progress_->Text() == text; },
             [this, action] { action(*progress_); });
    }

    template <typename T>
    T* Child(QWidget& parent, const char* name) {
        T* found = parent.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QToolButton& Button(const char* name) { return *Child<QToolButton>(*window_, name); }
    QTableWidget& Grid() { return *Child<QTableWidget>(*window_, "StringGrid"); }
    void Click(const char* name) { Button(name).click(); }

    std::string Cell(int row, int column) {
        const QTableWidgetItem* item = Grid().item(row - 1, column);
        return item ? item->text().toStdString() : "";
    }
    // The grid row (from 1) listing `mac`, or 0.
    int RowOf(const std::string& mac) {
        for (int row = 1; row <= Grid().rowCount(); ++row) {
            if (Cell(row, kMac) == mac) return row;
        }
        return 0;
    }
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < Grid().columnCount(); ++column) cells.push_back(Cell(row, column));
        return cells;
    }
    // Selects the converter's row as a click on it would.
    void Select(const std::string& mac) {
        const int row = RowOf(mac);
        ASSERT_NE(row, 0) << mac;
        Grid().setCurrentCell(row - 1, kName);
    }
    int Image(const char* button) { return Button(button).property("image").toInt(); }

    // The command log: the converter's address, a blank, the command; with
    // `atLeast`, once it holds that many lines (the last command, such as a
    // restart, may have been sent just now and not yet logged).
    std::vector<std::string> Commands(std::size_t atLeast = 0) const {
        return corvane::testing::ReadLines(commandLog_, atLeast);
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages_->shown) texts.push_back(m.text);
        return texts;
    }

    // The lines of the user's change log, parsed, without the time, the user
    // and the computer (each said to be there).
    std::vector<nlohmann::json> LoggedChanges() const {
        std::vector<nlohmann::json> changes;
        for (const std::string& line : data_.ChangeLogLines()) {
            nlohmann::json change = nlohmann::json::parse(line, nullptr, false);
            for (const char* key : {"time", "user", "host"}) {
                EXPECT_TRUE(change[key].is_string()) << key << " in " << line;
                change.erase(key);
            }
            changes.push_back(std::move(change));
        }
        return changes;
    }

    // Types the password into the password window and presses OK.
    static void TypePassword(TfrmLogin& login, const char* password) {
        auto* edit = login.findChild<QLineEdit*>("PasswordEdit");
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, password);
        login.findChild<QPushButton*>("Button")->click();
    }

    corvane::testing::UserDataFolder data_;  // where the windows log their changes
    lab::NetnsLab lab_{"uiflow"};
    lab::Process* simulator_ = nullptr;
    std::string commandLog_;
    std::string tempFolder_;
    std::optional<lab::NetnsLab::Guard> inside_;

    platform::InMemoryRegistry registry_;
    corvane::testing::FakeFolders folders_;
    corvane::testing::FakeCrashReporter reporter_;
    corvane::fakes::RecordingMessageBox* messages_ = nullptr;  // every box the program shows
    corvane::fakes::RecordingMessageBox plain_;                // the binding's plain boxes
    std::unique_ptr<app::TdmGlobal> dm_;
    std::unique_ptr<DataModuleMessages> modelMessages_;
    fakes::CountingSockets sockets_;
    std::unique_ptr<platform::Clock> clock_ = platform::CreateSystemClock();
    QtEventPump events_;
    std::unique_ptr<TProgresso> progress_;
    std::unique_ptr<TfrmUserInterface> window_;
    int configurationWindows_ = 0;
    std::vector<std::unique_ptr<QTimer>> timers_;
};

// Three converters on the PC's network: a first-generation one with a
// password, a second-generation one on another command port, a WiFi model.
constexpr const char* kThree =
    "[converter]\nip = 10.79.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = Boiler room\n"
    "gateway = 10.79.1.254\nfirmware = 1.07\npassword = yes\npassword_text = s3cret\n"
    "[converter]\nip = 10.79.1.11/24\nmac = 00:1A:2B:02:00:11\ngeneration = 2\nfirmware = NXR-730 2.10\n"
    "name = Pump station\nnetmask = 255.255.0.0\nport = 6006\n"
    "[converter]\nip = 10.79.1.12/24\nmac = 00:1A:2B:02:00:12\ngeneration = 2\nfirmware = WiFi 2.13\n"
    "name = Yard WiFi\n";

TEST_F(UiFlows, BroadcastSearchListsTheConvertersAndCancelEndsASearch) {
    Start(kThree);
    EXPECT_FALSE(Button("ConfButton").isEnabled());
    EXPECT_FALSE(Button("RebootButton").isEnabled());

    Click("BroadButton");
    EXPECT_FALSE(progress_->isVisible());
    ASSERT_EQ(Grid().rowCount(), 3);
    QStringList headers;
    for (int c = 0; c < Grid().columnCount(); ++c) headers << Grid().horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers.join('|').toStdString(),
              "|Description|MAC Address|IP Address|Network Mask|Gateway|Password|Model|Command Port");

    struct Expected {
        const char* mac;
        std::vector<std::string> cells;  // columns 1 to 8
    };
    const Expected expected[] = {
        {"00:1A:2B:01:00:10",
         {"Boiler room", "00:1A:2B:01:00:10", "10.79.1.10", "255.255.255.0", "10.79.1.254", "Yes", "NXR-730 1.0",
          "5005"}},
        {"00:1A:2B:02:00:11",
         {"Pump station", "00:1A:2B:02:00:11", "10.79.1.11", "255.255.0.0", "0.0.0.0", "No", "NXR-730 2.1", "6006"}},
        {"00:1A:2B:02:00:12",
         {"Yard WiFi", "00:1A:2B:02:00:12", "10.79.1.12", "255.255.255.0", "0.0.0.0", "No", "NXR-730 WiFi 2.1",
          "5005"}},
    };
    std::vector<std::string> numbers;
    for (const Expected& e : expected) {
        const int row = RowOf(e.mac);
        ASSERT_NE(row, 0) << e.mac;
        std::vector<std::string> cells = Row(row);
        numbers.push_back(cells[kNumber]);
        EXPECT_EQ(cells[kNumber], std::to_string(row));
        cells.erase(cells.begin());
        EXPECT_EQ(cells, e.cells) << e.mac;
    }
    EXPECT_THAT(numbers, ::testing::UnorderedElementsAre("1", "2", "3"));
    EXPECT_TRUE(Button("ConfButton").isEnabled());
    EXPECT_TRUE(Button("RebootButton").isEnabled());
    EXPECT_EQ(Image("ConfButton"), 2);
    EXPECT_EQ(Image("RebootButton"), 3);
    for (int row : {3, 1, 2}) {
        Grid().setCurrentCell(row - 1, kIp);
        EXPECT_EQ(window_->SelectedRow(), row);
        EXPECT_TRUE(Button("ConfButton").isEnabled());
        EXPECT_TRUE(Button("RebootButton").isEnabled());
    }
    EXPECT_THAT(messages_->shown, IsEmpty());
    EXPECT_THAT(Commands(), IsEmpty()) << "a search connects to nobody";

    // With the converters gone, a search cancelled through the progress
    // window's Cancel button, and ones cancelled with Esc (in the progress
    // window, and in the main window, which keeps the keyboard while the
    // progress window shows), end after their first requests and leave an
    // empty list.
    lab_.Stop(*simulator_);

    // A converter that no longer listens: the library's own text, and the
    // main window neither dimmed nor waiting.
    Select("00:1A:2B:02:00:11");
    Click("ConfButton");
    EXPECT_EQ(configurationWindows_, 1);
    EXPECT_THAT(MessageTexts(), ElementsAre("WinSock error 10061: Connection refused."));
    EXPECT_FALSE(Child<QWidget>(*window_, "veil")->isVisible());
    EXPECT_FALSE(progress_->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    messages_->shown.clear();

    const std::function<void(TProgresso&)> cancels[] = {
        [this](TProgresso& progress) { Child<QPushButton>(progress, "btnCancel")->click(); },
        [](TProgresso& progress) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&progress, &release);
        },
        [this](TProgresso&) { QTest::keyClick(&Button("BroadButton"), Qt::Key_Escape); },
    };
    for (const auto& cancel : cancels) {
        sockets_.sendsFrom.clear();
        WhenProgressShows("Searching...", [&](TProgresso& progress) {
            EXPECT_TRUE(Child<QPushButton>(progress, "btnCancel")->isVisible());
            cancel(progress);
        });
        Click("BroadButton");
        EXPECT_EQ(sockets_.sendsFrom[kPc], 1);
        EXPECT_FALSE(progress_->isVisible());
        EXPECT_EQ(Grid().rowCount(), 1);
        EXPECT_EQ(Cell(1, kMac), "");
        EXPECT_FALSE(Button("ConfButton").isEnabled());
        EXPECT_FALSE(Button("RebootButton").isEnabled());
        EXPECT_EQ(Image("ConfButton"), 5);
        EXPECT_EQ(Image("RebootButton"), 6);
    }
    EXPECT_THAT(messages_->shown, IsEmpty());
}

TEST_F(UiFlows, SearchByIpAddsAConverterFromAnotherSubnetOnce) {
    AddFartherNetwork();
    Start("[converter]\nip = 10.79.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = Boiler room\n"
          "[converter]\nip = 10.88.0.5/24\nmac = 00:1A:2B:02:00:88\ngeneration = 2\n"
          "firmware = NXR-730 2.4\nname = Remote\ngateway = 10.88.0.254\npassword = yes\n");
    Click("BroadButton");
    ASSERT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(1, kMac), "00:1A:2B:01:00:10");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WhenModal<TInsertIP>([](TInsertIP& window) {
            auto* edit = window.findChild<QLineEdit*>("Edit");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), "") << "a new window for each search";
            EXPECT_EQ(window.windowTitle(), "IP Search");
            QTest::keyClicks(edit, "10.88.0.5");
            window.findChild<QPushButton*>("Button")->click();
        });
        Click("ByIpButton");
        ASSERT_EQ(Grid().rowCount(), 2) << "added once, and not again";
        EXPECT_EQ(Row(1)[kMac], "00:1A:2B:01:00:10");
        EXPECT_EQ(Row(2), (std::vector<std::string>{"2", "Remote", "00:1A:2B:02:00:88", "10.88.0.5", "255.255.255.0",
                                                    "10.88.0.254", "Yes", "NXR-730 2.4", "5005"}));
        EXPECT_TRUE(Button("ConfButton").isEnabled());
    }

    // Cancel ends a search by IP early; the list stays as it was.
    sockets_.sendsFrom.clear();
    WhenModal<TInsertIP>([](TInsertIP& window) {
        QTest::keyClicks(window.findChild<QLineEdit*>("Edit"), "10.88.0.6");
        window.findChild<QPushButton*>("Button")->click();
    });
    WhenProgressShows("Searching...", [this](TProgresso& progress) {
        EXPECT_TRUE(Child<QPushButton>(progress, "btnCancel")->isVisible());
        Child<QPushButton>(progress, "btnCancel")->click();
    });
    Click("ByIpButton");
    EXPECT_EQ(sockets_.sendsFrom[kPc], 1) << "one request, no second send";
    EXPECT_FALSE(progress_->isVisible());
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_TRUE(Button("RebootButton").isEnabled());
    EXPECT_THAT(messages_->shown, IsEmpty());
}

TEST_F(UiFlows, FirstGenerationWithPasswordSavesAddressAndNameAndComesBackAtTheNewAddress) {
    Start(kThree);
    Click("BroadButton");
    Select("00:1A:2B:01:00:10");

    WhenModal<TfrmLogin>([](TfrmLogin& login) {
        EXPECT_EQ(login.windowTitle(), "Password");
        TypePassword(login, "s3cret");
    });
    std::vector<std::string> commandsWhenShown;
    int searchRowsAfterSave = -1;
    WhenModal<TfrmConfiguration>([&](TfrmConfiguration& window) {
        commandsWhenShown = Commands();
        EXPECT_FALSE(progress_->isVisible());
        EXPECT_EQ(window.windowTitle(), "Configuration");
        const struct {
            const char* name;
            const char* text;
        } fields[] = {
            {"edDeviceName", "Boiler room"}, {"edIpAddress", "10.79.1.10"}, {"edSubNetMask", "255.255.255.0"},
            {"edGateway", "10.79.1.254"},    {"edCommandPort", "5005"},     {"edListenPort", "4001"},
            {"edStartIp", "0.0.0.0"},        {"edEndIp", "0.0.0.0"},        {"edOldPass", ""},
        };
        for (const auto& f : fields) EXPECT_EQ(Child<QLineEdit>(window, f.name)->text(), f.text) << f.name;
        EXPECT_EQ(Child<QLabel>(window, "lbModelName")->text(), "NXR-730");
        EXPECT_EQ(Child<QLabel>(window, "lbFirmware")->text(), "1.07");
        EXPECT_EQ(Child<QComboBox>(window, "cbIpMode")->currentIndex(), 0);
        EXPECT_FALSE(Child<QGroupBox>(window, "gbIpFiltering")->isChecked());
        EXPECT_TRUE(Child<QLineEdit>(window, "edIpAddress")->isEnabled());

        QLineEdit* name = Child<QLineEdit>(window, "edDeviceName");
        name->selectAll();
        QTest::keyClicks(name, QString::fromUtf8("Pump room n°2"));  // the converter stores Windows-1252
        QLineEdit* address = Child<QLineEdit>(window, "edIpAddress");
        address->selectAll();
        QTest::keyClicks(address, "10.79.1.20");
        // The Configuration button pressed on the converter's row, listed
        // again by the search that follows the save (the user's keys reach
        // the main window again), starts nothing: the window whose save is
        // under way stays as it is.
        bool pressedWhileSearching = false;
        When([this] {
                 return progress_->isVisible() && progress_->Text() == "Searching..." &&
                        RowOf("00:1A:2B:01:00:10") != 0;
             },
             [&] {
                 pressedWhileSearching = true;
                 Select("00:1A:2B:01:00:10");
                 QTest::keyClick(&Button("ConfButton"), Qt::Key_Space);
             });
        WhenModal<TfrmLogin>([](TfrmLogin& login) {
            ADD_FAILURE() << "a second flow asked for a password";
            login.reject();
        });
        Child<QToolButton>(window, "bsSkinSpeedButton2")->click();
        EXPECT_TRUE(pressedWhileSearching);
        // The save waited and searched again before it returned.
        searchRowsAfterSave = Grid().rowCount();
        EXPECT_FALSE(window.isVisible());
    });
    // A double click on the converter's row.
    const QPoint cell =
        Grid().visualRect(Grid().model()->index(RowOf("00:1A:2B:01:00:10") - 1, kName)).center();
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, cell);

    EXPECT_EQ(configurationWindows_, 1);
    EXPECT_EQ(searchRowsAfterSave, 3);
    const std::string login = "10.79.1.10 $LOG" + config::TEA(config::LoginKeySetting()).EncipherText("s3cret");
    ASSERT_EQ(commandsWhenShown.size(), 12u) << "the login and the eleven reads";
    EXPECT_EQ(commandsWhenShown[0], login);
    for (std::size_t i = 1; i < commandsWhenShown.size(); ++i) {
        EXPECT_THAT(commandsWhenShown[i], StartsWith("10.79.1.10 $G"));
    }
    std::vector<std::string> afterShown = Commands();
    ASSERT_GE(afterShown.size(), commandsWhenShown.size());
    afterShown.erase(afterShown.begin(), afterShown.begin() + static_cast<std::ptrdiff_t>(commandsWhenShown.size()));
    EXPECT_THAT(afterShown,
                ElementsAre("10.79.1.10 $SBNPump room n\\xB02", "10.79.1.10 $SLI10.79.1.20", "10.79.1.10 $SYCR"))
        << "exactly the changed settings, then the restart";
    EXPECT_THAT(MessageTexts(), ElementsAre(kSaved, kRestartNeeded));
    for (const auto& m : messages_->shown) {
        EXPECT_EQ(m.kind, ports::MsgKind::Confirmation);
        EXPECT_EQ(m.buttons, ports::kMsgOk);
        EXPECT_EQ(m.caption, "");
    }

    // The new search found the converter at its new address, under its new name.
    const int row = RowOf("00:1A:2B:01:00:10");
    ASSERT_NE(row, 0);
    EXPECT_EQ(Cell(row, kIp), "10.79.1.20");
    EXPECT_EQ(Cell(row, kName), "Pump room n°2");
    EXPECT_EQ(Cell(row, kPassword), "Yes");
    EXPECT_EQ(Grid().rowCount(), 3);
    EXPECT_THAT(plain_.shown, IsEmpty());
    // The save is in the user's change log, as the window's.
    EXPECT_THAT(LoggedChanges(), ElementsAre(nlohmann::json::parse(R"({"tool":"window","verb":"configuration",
        "mac":"00:1A:2B:01:00:10","ip":"10.79.1.10","generation":1,
        "changes":[{"setting":"name","old":"Boiler room","new":"Pump room n°2"},
                   {"setting":"ip","old":"10.79.1.10","new":"10.79.1.20"}],
        "restart":true,"result":"restarted"})")));
}

TEST_F(UiFlows, SecondGenerationBaudRateDhcpAndPasswordChange) {
    Start("[converter]\nip = 10.79.1.20/24\nmac = 00:1A:2B:02:00:20\ngeneration = 2\nfirmware = NXR-730 2.10\n"
          "name = Pump station\npassword = yes\npassword_text = s3cret\nport = 6006\n");
    Click("BroadButton");
    Select("00:1A:2B:02:00:20");
    EXPECT_EQ(Cell(RowOf("00:1A:2B:02:00:20"), kPort), "6006");

    WhenModal<TfrmLogin>([](TfrmLogin& login) {
        QLineEdit* edit = login.findChild<QLineEdit*>("PasswordEdit");
        QTest::keyClicks(edit, "s3cret");
        QTest::keyClick(edit, Qt::Key_Return);  // Enter presses OK
    });
    std::size_t commandsWhenShown = 0;
    WhenModal<TfrmConfiguration>([&](TfrmConfiguration& window) {
        commandsWhenShown = Commands().size();
        QFrame* service = Child<QFrame>(window, "bsSkinPanel1");
        EXPECT_FALSE(service->isVisible());
        QSpinBox* baud = Child<QSpinBox>(window, "edBaudrate");
        EXPECT_EQ(baud->value(), 9600);
        EXPECT_EQ(Child<QSpinBox>(window, "edPackTimeout")->value(), 10);
        // The chord that Linux desktops leave to the window (Ctrl+Alt+F7
        // switches their virtual terminal).
        QTest::keyClick(Child<QLineEdit>(window, "edDeviceName"), Qt::Key_F7, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(service->isVisible()) << "the service chord shows the panel";
        baud->selectAll();
        QTest::keyClicks(baud, "115200");
        EXPECT_EQ(baud->value(), 115200);

        QComboBox* mode = Child<QComboBox>(window, "cbIpMode");
        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Down);  // the user picks DHCP
        EXPECT_EQ(mode->currentText(), "DHCP");
        for (const char* name : {"edIpAddress", "edSubNetMask", "edGateway", "Label7", "Label8", "Label9"}) {
            EXPECT_FALSE(Child<QWidget>(window, name)->isEnabled()) << name;
        }

        QTest::keyClicks(Child<QLineEdit>(window, "edOldPass"), "s3cret");
        QTest::keyClicks(Child<QLineEdit>(window, "edNewPass"), "n3w");
        QTest::keyClicks(Child<QLineEdit>(window, "edRePass"), "n3w");
        Child<QToolButton>(window, "bsSkinSpeedButton2")->click();
    });
    Click("ConfButton");

    EXPECT_EQ(configurationWindows_, 1);
    const std::vector<std::string> commands = Commands();
    ASSERT_EQ(commandsWhenShown, 2u);
    ASSERT_EQ(commands.size(), 5u);
    const std::string login = "10.79.1.20 01 00 08 73 33 63 72 65 74 00 00";  // "s3cret"
    EXPECT_EQ(commands[0], login);
    EXPECT_EQ(commands[1], "10.79.1.20 05 00 00");
    EXPECT_EQ(commands[2], login) << "the old password checked by the converter";
    // IP mode DHCP, baud rate 115200, password "n3w", and the two zero bytes
    // that close a message with a baud rate; nothing else changed.
    EXPECT_EQ(commands[3], "10.79.1.20 04 00 16 11 01 01 0F 04 00 01 C2 00 12 08 6E 33 77 00 00 00 00 00 00 00");
    EXPECT_EQ(commands[4], "10.79.1.20 02 00 00");
    EXPECT_THAT(MessageTexts(), ElementsAre(kSaved, kRestartNeeded));

    // The new search lists it again. The old password is refused now; with
    // the new one the window opens in DHCP mode with the new baud rate.
    const int row = RowOf("00:1A:2B:02:00:20");
    ASSERT_NE(row, 0);
    EXPECT_EQ(Cell(row, kPassword), "Yes");
    EXPECT_EQ(Cell(row, kIp), "10.79.1.20");
    Select("00:1A:2B:02:00:20");
    messages_->shown.clear();
    WhenModal<TfrmLogin>([](TfrmLogin& login) { TypePassword(login, "s3cret"); });
    Click("RebootButton");
    EXPECT_THAT(MessageTexts(), ElementsAre(kInvalidPassword));
    EXPECT_EQ(configurationWindows_, 2);

    WhenModal<TfrmLogin>([](TfrmLogin& login) { TypePassword(login, "n3w"); });
    bool shown = false;
    WhenModal<TfrmConfiguration>([&](TfrmConfiguration& window) {
        shown = true;
        EXPECT_FALSE(Child<QFrame>(window, "bsSkinPanel1")->isVisible()) << "hidden again in a new window";
        EXPECT_EQ(Child<QComboBox>(window, "cbIpMode")->currentText(), "DHCP");
        for (const char* name : {"edIpAddress", "edSubNetMask", "edGateway"}) {
            EXPECT_FALSE(Child<QWidget>(window, name)->isEnabled()) << name;
        }
        for (const char* name : {"Label7", "Label8", "Label9"}) {
            EXPECT_TRUE(Child<QWidget>(window, name)->isEnabled()) << name;
        }
        EXPECT_EQ(Child<QLineEdit>(window, "edIpAddress")->text(), "10.79.1.20");
        EXPECT_EQ(Child<QSpinBox>(window, "edBaudrate")->value(), 115200);
        EXPECT_EQ(Child<QLineEdit>(window, "edCommandPort")->text(), "6006");
        QTest::keyClick(Child<QLineEdit>(window, "edDeviceName"), Qt::Key_Escape);
    });
    Click("ConfButton");
    EXPECT_TRUE(shown);
    EXPECT_THAT(MessageTexts(), ElementsAre(kInvalidPassword));
    EXPECT_THAT(Commands(), ElementsAre(commands[0], commands[1], commands[2], commands[3], commands[4], login,
                                        "10.79.1.20 01 00 08 6E 33 77 00 00 00 00 00", "10.79.1.20 05 00 00"));
    EXPECT_EQ(configurationWindows_, 3);
    // Only the save changed the converter: logged with the password as
    // changed, never its text.
    EXPECT_THAT(LoggedChanges(), ElementsAre(nlohmann::json::parse(R"({"tool":"window","verb":"configuration",
        "mac":"00:1A:2B:02:00:20","ip":"10.79.1.20","generation":2,
        "changes":[{"setting":"ip_mode","old":"static","new":"dhcp"},
                   {"setting":"baud_rate","old":9600,"new":115200},
                   {"setting":"password","old":null,"new":"changed"}],
        "restart":true,"result":"restarted"})")));
    for (const std::string& line : data_.ChangeLogLines()) {
        EXPECT_EQ(line.find("n3w"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

// A converter that answers the search but is gone when the configuration
// starts: the PC's connection requests go unanswered (no reply, no error). The configuration attempt
// ends at the window's connect time-out with a message, the progress window
// and the veil go, and all the while the program's timers keep firing.
TEST_F(UiFlows, AConverterThatNeverAnswersTheConnectionTimesOutWhileTheWindowStaysLive) {
    Start("[converter]\nip = 10.79.1.21/24\nmac = 00:1A:2B:02:00:21\ngeneration = 2\nfirmware = NXR-730 2.10\n"
          "name = Silent\n");
    Click("BroadButton");
    Select("00:1A:2B:02:00:21");
    // From now on the PC sends the converter's frames to a MAC address that
    // nobody has: they are dropped without a trace.
    lab::Process& neighbour = lab_.Spawn("pc", {"ip", "neigh", "replace", "10.79.1.21", "lladdr",
                                                "02:00:00:00:02:21", "dev", "eth0", "nud", "permanent"});
    while (lab_.Running(neighbour)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(neighbour.status, 0) << lab_.ReadLog(neighbour);

    int ticksWhileConnecting = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (progress_->isVisible() && progress_->Text() == "Connecting ...") ++ticksWhileConnecting;
    });
    heartbeat.start(100);
    WhenModal<TfrmConfiguration>([](TfrmConfiguration&) { ADD_FAILURE() << "no connection, no window"; });
    Click("ConfButton");
    heartbeat.stop();

    EXPECT_THAT(MessageTexts(), ElementsAre("Unable to connect to converter"));
    EXPECT_THAT(plain_.shown, IsEmpty());
    EXPECT_GT(ticksWhileConnecting, 10) << "the timer fired all through the wait";
    EXPECT_FALSE(progress_->isVisible());
    EXPECT_THAT(Commands(), IsEmpty());
}

// A refused login of either generation: the error box opens in front of the
// "Connecting ..." progress window and of the main window, active, with the
// focus on its OK button, centred on the desktop.
TEST_F(UiFlows, AWrongPasswordBoxOpensInFrontOfTheConnectingWindow) {
    Start("[converter]\nip = 10.79.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = First\n"
          "password = yes\npassword_text = s3cret\n"
          "[converter]\nip = 10.79.1.11/24\nmac = 00:1A:2B:02:00:11\ngeneration = 2\nfirmware = NXR-730 2.10\n"
          "name = Second\npassword = yes\npassword_text = s3cret\n",
          lang::kEnglish, true);
    Click("BroadButton");
    for (const char* mac : {"00:1A:2B:01:00:10", "00:1A:2B:02:00:11"}) {
        SCOPED_TRACE(mac);
        Select(mac);
        WhenModal<TfrmLogin>([](TfrmLogin& login) { TypePassword(login, "wrong"); });
        std::string progressText;
        corvane::testing::BoxWatcher box([&] { progressText = progress_->isVisible() ? progress_->Text() : ""; });
        Click("ConfButton");
        EXPECT_EQ(box.seen.text.toStdString(), kInvalidPassword);
        EXPECT_EQ(progressText, "Connecting ...");
        box.ExpectInFront();
        EXPECT_FALSE(progress_->isVisible());
    }
    EXPECT_EQ(configurationWindows_, 2);
}

TEST_F(UiFlows, EachValidationFailureShowsItsMessageAndWritesNothing) {
    Start(kThree);
    Click("BroadButton");
    Select("00:1A:2B:01:00:10");
    WhenModal<TfrmLogin>([](TfrmLogin& login) { TypePassword(login, "s3cret"); });

    struct Case {
        std::map<std::string, std::string> fields;
        bool filtering;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {{{"edDeviceName", ""}}, false, {"Converter name cannot be blank"}},
        {{{"edIpAddress", "10.79.1.256"}}, false, {"Wrong value: IP Address"}},
        {{{"edIpAddress", "10.79.1"}}, false, {"Wrong value: IP Address"}},
        {{{"edSubNetMask", "255.255.0"}}, false, {"Wrong value: Network Mask"}},
        {{{"edGateway", "gateway"}}, false, {"Wrong value: Gateway"}},
        {{{"edCommandPort", "0"}}, false, {"Wrong value: Command Port"}},
        {{{"edCommandPort", "65536"}}, false, {"Wrong value: Command Port"}},
        {{{"edListenPort", "port"}}, false, {"Wrong value: Operation Port"}},
        // A converter reached with a password needs the old one.
        {{{"edNewPass", "n3w"}, {"edRePass", "n3w"}}, false, {"Wrong value: Access Code"}},
        // The old password is right (the converter checks it), the two new ones differ.
        {{{"edOldPass", "s3cret"}, {"edNewPass", "n3w"}, {"edRePass", "N3w"}}, false, {"Wrong value: Access Code"}},
        {{{"edStartIp", "10.79.1.255"}}, true, {"Wrong value: Initial IP"}},
        {{{"edStartIp", "10.79.1.2"}, {"edEndIp", "end"}}, true, {"Wrong value: Final IP"}},
        // Checked by the converter, which refuses it; the first generation
        // then closes the connection, so this case comes last.
        {{{"edOldPass", "wrong"}, {"edNewPass", "n3w"}, {"edRePass", "n3w"}}, false,
         {kInvalidPassword, "Wrong value: Access Code"}},
        // Valid now, but the connection is gone: the write fails.
        {{{"edDeviceName", "Pump room"}}, false, {"Communication Error"}},
    };
    std::size_t commandsWhenShown = 0;
    WhenModal<TfrmConfiguration>([&](TfrmConfiguration& window) {
        commandsWhenShown = Commands().size();
        std::map<std::string, QString> loaded;
        const char* edits[] = {"edDeviceName", "edIpAddress", "edSubNetMask", "edGateway", "edCommandPort",
                               "edListenPort", "edStartIp",   "edEndIp",      "edOldPass", "edNewPass",
                               "edRePass"};
        for (const char* name : edits) loaded[name] = Child<QLineEdit>(window, name)->text();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.messages.back() + " " + c.fields.begin()->first + "=" + c.fields.begin()->second);
            for (const char* name : edits) Child<QLineEdit>(window, name)->setText(loaded[name]);
            Child<QGroupBox>(window, "gbIpFiltering")->setChecked(c.filtering);
            for (const auto& [name, text] : c.fields) {
                Child<QLineEdit>(window, name.c_str())->setText(QString::fromStdString(text));
            }
            messages_->shown.clear();
            Child<QToolButton>(window, "bsSkinSpeedButton2")->click();
            EXPECT_EQ(MessageTexts(), c.messages);
            for (const auto& m : messages_->shown) {
                EXPECT_EQ(m.caption, "Error");
                EXPECT_EQ(m.kind, ports::MsgKind::Error);
            }
            EXPECT_TRUE(window.isVisible()) << "open for correction";
        }
        QTest::keyClick(Child<QLineEdit>(window, "edDeviceName"), Qt::Key_Escape);  // as Cancel
        EXPECT_FALSE(window.isVisible());
    });
    Click("ConfButton");

    EXPECT_EQ(configurationWindows_, 1);
    const std::vector<std::string> commands = Commands();
    const std::string login = "10.79.1.10 $LOG" + config::TEA(config::LoginKeySetting()).EncipherText("s3cret");
    ASSERT_EQ(commandsWhenShown, 12u);
    ASSERT_EQ(commands.size(), 14u) << "two old-password logins, nothing written";
    EXPECT_EQ(commands[12], login);
    EXPECT_EQ(commands[13], "10.79.1.10 $LOG" + config::TEA(config::LoginKeySetting()).EncipherText("wrong"));
    for (const std::string& command : commands) EXPECT_THAT(command, ::testing::Not(StartsWith("10.79.1.10 $S")));
    EXPECT_EQ(Grid().rowCount(), 3) << "no new search";
}

TEST_F(UiFlows, WifiModelIsNotConfiguredButRestartsAndACancelledPasswordChangesNothing) {
    // In French: the run's language reaches every text on the way.
    Start(kThree, lang::kFrench);
    Click("BroadButton");
    EXPECT_EQ(Cell(RowOf("00:1A:2B:01:00:10"), kPassword), "Oui");
    EXPECT_EQ(Cell(RowOf("00:1A:2B:02:00:12"), kPassword), "Non");

    // The WiFi model: the message, no connection.
    Select("00:1A:2B:02:00:12");
    Click("ConfButton");
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(messages_->shown[0].text, kWifiMessageFrench);
    EXPECT_EQ(messages_->shown[0].caption, "Corvane");
    EXPECT_EQ(messages_->shown[0].kind, ports::MsgKind::Information);
    EXPECT_EQ(configurationWindows_, 0);

    // The converter with a password, its password window cancelled in both
    // flows: nothing is sent, no configuration window is made.
    Select("00:1A:2B:01:00:10");
    for (const char* button : {"ConfButton", "RebootButton"}) {
        const bool byEsc = std::string(button) == "RebootButton";
        WhenModal<TfrmLogin>([byEsc](TfrmLogin& login) {
            QLineEdit* edit = login.findChild<QLineEdit*>("PasswordEdit");
            EXPECT_EQ(edit->text(), "") << "every show starts empty";
            EXPECT_EQ(login.windowTitle(), "Mot de Passe");
            QTest::keyClicks(edit, "s3cret");
            if (byEsc) QTest::keyClick(edit, Qt::Key_Escape);
            else login.findChild<QPushButton*>("Button1")->click();
            EXPECT_FALSE(login.isVisible());
        });
        Click(button);
        EXPECT_EQ(configurationWindows_, 0) << button;
    }
    EXPECT_THAT(Commands(), IsEmpty());
    EXPECT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(Grid().rowCount(), 3);

    // The WiFi model's Reboot restarts it and searches again. The Reboot
    // button pressed again while the connection is being made (the user's
    // keys still reach the veiled window) starts nothing.
    Select("00:1A:2B:02:00:12");
    bool pressedWhileConnecting = false;
    // While connecting the main window is dimmed (the veil goes on right
    // after the progress window shows).
    When([this] {
             return progress_->isVisible() && progress_->Text() == "Connexion ..." &&
                    Child<QWidget>(*window_, "veil")->isVisible();
         },
         [&] {
             pressedWhileConnecting = true;
             EXPECT_FALSE(Child<QPushButton>(*progress_, "btnCancel")->isVisible());
             QTest::keyClick(&Button("RebootButton"), Qt::Key_Space);
         });
    bool waited = false;
    WhenProgressShows("Attendez...", [&](TProgresso& progress) {
        waited = true;
        EXPECT_FALSE(Child<QPushButton>(progress, "btnCancel")->isVisible());
    });
    Click("RebootButton");
    EXPECT_TRUE(pressedWhileConnecting);
    EXPECT_TRUE(waited) << "two seconds of waiting before the new search";
    EXPECT_FALSE(Child<QWidget>(*window_, "veil")->isVisible());
    EXPECT_EQ(configurationWindows_, 1);
    EXPECT_THAT(Commands(), ElementsAre("10.79.1.12 02 00 00"));
    EXPECT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(Grid().rowCount(), 3) << "listed again by the new search";
    EXPECT_NE(RowOf("00:1A:2B:02:00:12"), 0);
    EXPECT_FALSE(progress_->isVisible());
    EXPECT_THAT(LoggedChanges(), ElementsAre(nlohmann::json::parse(R"({"tool":"window","verb":"restart",
        "mac":"00:1A:2B:02:00:12","ip":"10.79.1.12","generation":2,"changes":[],
        "restart":true,"result":"restarted"})")));
}

}  // namespace
}  // namespace corvane::ui
