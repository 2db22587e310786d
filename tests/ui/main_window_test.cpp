// The main window's searches and flows, over scripted sockets and a scripted
// converter connection.
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <QTest>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/library_files.h"
#include "app/window_placement.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "discovery/reply_decoder.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_transport.h"
#include "platform/net/sockets.h"
#include "support/qt_app.h"
#include "support/user_data_folder.h"
#include "ui/configuration_window.h"
#include "ui/insert_ip_window.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/model_factory.h"
#include "ui/progress_window.h"
#include "ui_insert_ip_window.h"
#include "ui_login_window.h"
#include "ui_main_window.h"
#include "windows_fixture.h"

namespace corvane::ui {
namespace {

using ::testing::ElementsAre;
using fakes::Bytes;

constexpr std::uint32_t kPc = 0x0A4D0101;  // 10.77.1.1

Bytes Reply(std::uint8_t lead, std::uint8_t macLast, const std::string& firmware = "", bool password = false) {
    Bytes r = {lead, discovery::kElementMac, 6, 0x00, 0x1A, 0x2B, 0x01, 0x00, macLast,
               discovery::kElementPassword, 1, static_cast<std::uint8_t>(password)};
    if (!firmware.empty()) {
        r.push_back(discovery::kElementFirmware);
        r.push_back(static_cast<std::uint8_t>(firmware.size()));
        r.insert(r.end(), firmware.begin(), firmware.end());
    }
    r.push_back(0x55);
    return r;
}

// A first-generation converter that accepts the login and answers nothing after it.
fakes::ScriptedReply LoginAcceptedThenSilent(const Bytes& written) {
    const std::string text(written.begin(), written.end());
    return text.rfind("$LOG", 0) == 0 ? fakes::ScriptedReply{fakes::ToBytes("%LOGOK\r\n"), 1}
                                      : fakes::ScriptedReply{{}, 0, true};
}

// A first-generation converter without a password that answers every read
// and acknowledges every write, and does not answer the restart.
fakes::ScriptedReply AnswersEverything(const Bytes& written) {
    const std::string text(written.begin(), written.end());
    const std::string command = text.substr(0, 4);
    if (command == "$LOG") return {fakes::ToBytes("%LOGOK\r\n"), 1};
    if (command == "$SYC") return {{}, 0, true};
    static const std::map<std::string, std::string> reads = {
        {"$GBM", "NXR-730"},
        {"$GBV", "1.05"},
        {"$GBN", "Boiler"},
        {"$GLC", "0"},
        {"$GLI", "10.77.1.10"},
        {"$GLN", "255.255.255.0"},
        {"$GLG", "10.77.1.1"},
        {"$GBC", "5005"},
        {"$GVP", "4001"},
        {"$GOF", "0"},
        {"$GOI", "0.0.0.0:0.0.0.0"},
    };
    if (const auto read = reads.find(command); read != reads.end()) {
        return {fakes::ToBytes("%" + command.substr(1) + read->second + "\r\n"), 1};
    }
    return {fakes::ToBytes("%" + command.substr(1) + "OK\r\n"), 1};
}

struct MainWindow : WindowsFixture {
    MainWindow() {
        sockets.addresses = std::vector<std::uint32_t>{kPc};
        window =
            std::make_unique<TfrmUserInterface>(MainWindowServices{*dm, progress, sockets, clock, Models(), nullptr});
        window->onConfigurationWindow = [this](TfrmConfiguration&) { ++configurationWindows; };
    }

    // The configuration models, over the scripted converter.
    ModelFactory Models() {
        return [this](int generation, const std::string& path) -> std::unique_ptr<config::ConfigModel> {
            madeFor.emplace_back(generation, path);
            auto transport = std::make_unique<fakes::FakeTransport>(clock);
            converter = transport.get();
            converter->respond = [this](const Bytes& w) {
                written.emplace_back(w.begin(), w.end());
                return respond(w);
            };
            const config::ModelServices services{*modelBox, clock};
            if (generation == 1) return std::make_unique<config::ConfigModelConvV1>(std::move(transport), services);
            return std::make_unique<config::ConfigModelConvV2>(std::move(transport), services);
        };
    }

    // Converters answering the next search.
    void Answer(std::initializer_list<std::pair<std::uint32_t, Bytes>> replies) {
        for (const auto& [from, bytes] : replies) sockets.Deliver(kPc, {from, 5000}, bytes);
    }

    QTableWidget& Grid() { return *window->Form().StringGrid; }
    std::string Cell(int row, int column) {
        const QTableWidgetItem* item = Grid().item(row - 1, column);
        return item ? item->text().toStdString() : "";
    }
    int Image(QToolButton* button) { return button->property("image").toInt(); }

    corvane::testing::UserDataFolder data;  // where the window logs its changes
    fakes::FakeClock clock;
    fakes::FakeSocketApi sockets{&clock};
    TProgresso progress{*dm};
    corvane::fakes::RecordingMessageBox modelMessages;
    ports::MessageBox* modelBox = &modelMessages;  // where the models' messages go
    std::function<fakes::ScriptedReply(const Bytes&)> respond = [](const Bytes&) {
        return fakes::ScriptedReply{{}, 0, true};
    };
    fakes::FakeTransport* converter = nullptr;
    std::vector<std::string> written;  // every command the converter received
    std::vector<std::pair<int, std::string>> madeFor;
    int configurationWindows = 0;
    std::unique_ptr<TfrmUserInterface> window;
};

TEST_F(MainWindow, StartsReadyToSearch) {
    EXPECT_EQ(window->windowTitle(), "Corvane");
    auto& form = window->Form();
    EXPECT_EQ(form.BroadButton->text().simplified(), "Broadcast Search");
    EXPECT_EQ(form.ExitButton->text(), "Exit");
    EXPECT_FALSE(form.ConfButton->isEnabled());
    EXPECT_FALSE(form.RebootButton->isEnabled());
    EXPECT_EQ(Image(form.ConfButton), 5);
    EXPECT_EQ(Image(form.RebootButton), 6);
    EXPECT_EQ(Image(form.BroadButton), 0);
    EXPECT_EQ(window->SelectedRow(), 1);
    EXPECT_EQ(window->Discovery().SocketCount(), 1);
    QStringList headers;
    for (int c = 0; c < 9; ++c) headers << Grid().horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers.join('|').toStdString(),
              "|Description|MAC Address|IP Address|Network Mask|Gateway|Password|Model|Command Port");
    EXPECT_EQ(Grid().rowCount(), 1);  // the header and one empty row
    EXPECT_EQ(Grid().columnWidth(1), 147);
    for (QToolButton* b : {form.BroadButton, form.ByIpButton, form.ConfButton, form.RebootButton, form.ExitButton}) {
        EXPECT_EQ(b->x(), form.Panel1->contentsRect().width() / 2 - form.BroadButton->width() / 2);
    }

    // Double-clicking before any search does nothing.
    window->StringGridDblClick();
    EXPECT_EQ(configurationWindows, 0);
    EXPECT_TRUE(messages->shown.empty());
}

// The main window opens centred on the desktop.
TEST_F(MainWindow, OpensCentredOnTheDesktop) {
    window->show();
    const QRect desktop = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().topLeft(), app::CentredIn(window->frameGeometry().size(), desktop));
    EXPECT_TRUE(desktop.contains(window->frameGeometry().topLeft()));
}

// The five side buttons glow (size 20, red 145, green 207, blue 141) and
// show their caption in blue while the pointer is on them, and only while
// they are enabled.
TEST_F(MainWindow, SideButtonsGlowWithABlueCaptionWhileActive) {
    window->show();
    auto& form = window->Form();
    const auto blueInCaption = [](QToolButton& button) {
        const QImage image = button.grab().toImage();
        int blue = 0;
        for (int y = image.height() / 2; y < image.height(); ++y) {  // the caption, below the image
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 90 && c.green() < 90) ++blue;
            }
        }
        return blue;
    };
    const auto glow = [](QToolButton& button) -> const QGraphicsDropShadowEffect* {
        const auto* effect = qobject_cast<const QGraphicsDropShadowEffect*>(button.graphicsEffect());
        return effect != nullptr && effect->isEnabled() ? effect : nullptr;
    };
    for (QToolButton* button : {form.BroadButton, form.ByIpButton, form.ExitButton}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(glow(*button), nullptr);
        EXPECT_EQ(blueInCaption(*button), 0);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(button, &enter);
        const QGraphicsDropShadowEffect* active = glow(*button);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->blurRadius(), 20);
        EXPECT_EQ(active->color(), QColor(145, 207, 141));
        EXPECT_EQ(active->offset(), QPointF(0, 0));
        EXPECT_GT(blueInCaption(*button), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_EQ(glow(*button), nullptr);
        EXPECT_EQ(blueInCaption(*button), 0);
    }
    // A disabled button (Configuration before any search) stays as it is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(form.ConfButton, &enter);
    EXPECT_EQ(glow(*form.ConfButton), nullptr);
    EXPECT_EQ(blueInCaption(*form.ConfButton), 0);
}

// The run's libraries are written by a thread of their own while the window
// is made; the window is made only with them, and a writing that fails fails
// its construction as before.
TEST_F(MainWindow, WritesItsLibrariesBesideTheFormAndIsMadeOnlyWithThem) {
    const std::thread::id builder = std::this_thread::get_id();
    std::atomic<bool> written{false};
    std::thread::id writer;
    {
        TfrmUserInterface other(MainWindowServices{*dm, progress, sockets, clock, {}, [&] {
                                                       writer = std::this_thread::get_id();
                                                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                       written = true;
                                                       return std::unique_ptr<app::LibraryFiles>();
                                                   }});
        EXPECT_TRUE(written);
    }
    EXPECT_NE(writer, builder);
    const auto failing = [] () -> std::unique_ptr<app::LibraryFiles> { throw std::runtime_error("disk full"); };
    EXPECT_THROW(TfrmUserInterface(MainWindowServices{*dm, progress, sockets, clock, {}, failing}), std::runtime_error);
}

// The rows keep the form's 20 pixels where the font's line is taller (the
// skin's Arial is, on Linux).
TEST_F(MainWindow, RowsAreTwentyPixelsHighWhateverTheFont) {
    const QFont original = QApplication::font();
    QFont large = original;
    large.setPointSize(24);
    QApplication::setFont(large);
    TfrmUserInterface other(MainWindowServices{*dm, progress, sockets, clock, {}, nullptr});
    QApplication::setFont(original);
    const QTableWidget& grid = *other.Form().StringGrid;
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 20);
    EXPECT_EQ(grid.rowHeight(0), 20);
}

TEST_F(MainWindow, SearchesListConvertersAndDriveTheButtons) {
    Answer({{0x0A4D010A, Reply(0xAA, 0x10)}, {0x0A4D010B, Reply(0xBB, 0x11, "WiFi 2.13")}});
    window->BroadButtonClick();
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(1, 2), "00:1A:2B:01:00:10");
    EXPECT_EQ(Cell(1, 3), "10.77.1.10");
    EXPECT_EQ(Cell(2, 7), "NXR-730 WiFi 2.1");
    EXPECT_EQ(Cell(2, 6), "No");
    EXPECT_TRUE(window->Form().ConfButton->isEnabled());
    EXPECT_EQ(Image(window->Form().ConfButton), 2);
    EXPECT_EQ(Image(window->Form().RebootButton), 3);
    EXPECT_FALSE(progress.isVisible());

    // The buttons stay enabled wherever the selection goes.
    window->StringGridSelectCell(0, 2);
    EXPECT_TRUE(window->Form().RebootButton->isEnabled());

    // A search that finds nothing empties the grid and disables them.
    window->BroadButtonClick();
    EXPECT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(1, 2), "");
    EXPECT_FALSE(window->Form().ConfButton->isEnabled());
    EXPECT_EQ(Image(window->Form().ConfButton), 5);
}

// A reply of converter `n` (MAC 00:1A:2B:02:hi:lo) named `name`.
Bytes NamedReply(int n, const std::string& name) {
    Bytes r = {0xAA, discovery::kElementMac, 6, 0x00, 0x1A, 0x2B, 0x02, static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n), discovery::kElementDeviceName, static_cast<std::uint8_t>(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), {discovery::kElementPassword, 1, 0, 0x55});
    return r;
}

// A burst of replies goes into the grid a batch of rows at a time (one
// insertion each, not one a row), in the order received; and the columns
// fit the widest cell of every row, also far below the first thousand.
TEST_F(MainWindow, ABurstIsListedInBatchesAndTheColumnsFitEveryRow) {
    constexpr int kConverters = 1100;
    for (int n = 0; n < kConverters; ++n) {
        const std::string name = n == kConverters - 1 ? "A much longer converter name than the others" : "Unit";
        sockets.Deliver(kPc, {0x0A4D0200u + static_cast<std::uint32_t>(n), 5000}, NamedReply(n, name));
    }
    int insertions = 0;
    QObject::connect(Grid().model(), &QAbstractItemModel::rowsInserted, [&insertions] { ++insertions; });
    window->BroadButtonClick();

    ASSERT_EQ(Grid().rowCount(), kConverters);
    EXPECT_EQ(Cell(1, 2), "00:1A:2B:02:00:00");
    EXPECT_EQ(Cell(kConverters, 2), "00:1A:2B:02:04:4B");
    EXPECT_EQ(Cell(kConverters, 0), std::to_string(kConverters));
    EXPECT_LE(insertions, (kConverters + discovery::Discovery::kRowsPerPass - 1) / discovery::Discovery::kRowsPerPass + 1);
    const QTableWidgetItem* longest = Grid().item(kConverters - 1, discovery::kColDeviceName);
    ASSERT_NE(longest, nullptr);
    EXPECT_GE(Grid().columnWidth(discovery::kColDeviceName),
              Grid().sizeHintForIndex(Grid().indexFromItem(longest)).width());
}

TEST_F(MainWindow, SearchByIpAppendsToTheList) {
    Answer({{0x0A4D010A, Reply(0xAA, 0x10)}});
    window->BroadButtonClick();
    Answer({{0x0A580005, Reply(0xBB, 0x88)}, {0x0A4D010A, Reply(0xAA, 0x10)}});
    WhenModal([](QWidget& modal) {
        auto& form = static_cast<TInsertIP&>(modal).Form();
        QTest::keyClicks(form.Edit, "10.88.0.5");
        form.Button->click();
    });
    window->ByIpButtonClick();
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(2, 3), "10.88.0.5");
    EXPECT_EQ(sockets.sent.back().to, (platform::Ipv4Endpoint{0x0A580005, 5000}));

    // Cancel, or OK on an empty field: no search.
    const std::size_t sends = sockets.sent.size();
    WhenModal([](QWidget& modal) { static_cast<TInsertIP&>(modal).Form().Button1->click(); });
    window->ByIpButtonClick();
    WhenModal([](QWidget& modal) { static_cast<TInsertIP&>(modal).Form().Button->click(); });
    window->ByIpButtonClick();
    EXPECT_EQ(sockets.sent.size(), sends);
    EXPECT_EQ(Grid().rowCount(), 2);
}

// A converter that only a search by IP finds enables Configuration and
// Reboot; a second search by IP, right after the first, listens again and
// finds the converter that answers it.
TEST_F(MainWindow, EverySearchByIpListensAndRefreshesTheButtons) {
    const auto searchByIp = [this](const char* address) {
        WhenModal([address](QWidget& modal) {
            auto& form = static_cast<TInsertIP&>(modal).Form();
            QTest::keyClicks(form.Edit, address);
            form.Button->click();
        });
        window->ByIpButtonClick();
    };
    auto& form = window->Form();
    Answer({{0x0A580005, Reply(0xBB, 0x88)}});
    searchByIp("10.88.0.5");
    ASSERT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(1, 3), "10.88.0.5");
    EXPECT_TRUE(form.ConfButton->isEnabled());
    EXPECT_TRUE(form.RebootButton->isEnabled());
    EXPECT_EQ(Image(form.ConfButton), 2);
    EXPECT_EQ(Image(form.RebootButton), 3);

    Answer({{0x0A580006, Reply(0xBB, 0x89)}});
    searchByIp("10.88.0.6");
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(2, 3), "10.88.0.6");
    EXPECT_EQ(Cell(2, 2), "00:1A:2B:01:00:89");
}

TEST_F(MainWindow, WifiModelsAreListedButNotConfigured) {
    Answer({{0x0A4D010B, Reply(0xBB, 0x11, "WiFi Log 3.2.7")}});
    window->BroadButtonClick();
    window->StringGridSelectCell(0, 1);
    window->ConfButtonClick();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text,
              "This converter can not be configured through Corvane. Refer to the manual for more information.");
    EXPECT_EQ(messages->shown[0].caption, "Corvane");
    EXPECT_EQ(messages->shown[0].kind, ports::MsgKind::Information);
    EXPECT_EQ(configurationWindows, 0);
}

TEST_F(MainWindow, CancelledPasswordLeavesEverythingAsItWas) {
    Answer({{0x0A4D010A, Reply(0xAA, 0x10, "", true)}});
    window->BroadButtonClick();
    window->StringGridSelectCell(0, 1);
    WhenModal([](QWidget& modal) { static_cast<TfrmLogin&>(modal).Form().Button1->click(); });
    window->StringGridDblClick();
    EXPECT_EQ(configurationWindows, 0);
    EXPECT_TRUE(madeFor.empty());
    EXPECT_NE(window->LoginWindow(), nullptr);  // kept for later
}

TEST_F(MainWindow, RestartConnectsRestartsWaitsAndSearchesAgain) {
    Answer({{0x0A4D010A, Reply(0xAA, 0x10, "", true)}});
    window->BroadButtonClick();
    window->StringGridSelectCell(0, 1);
    respond = LoginAcceptedThenSilent;
    Answer({{0x0A4D010A, Reply(0xAA, 0x10)}});  // found again after the restart
    WhenModal([](QWidget& modal) {
        auto& form = static_cast<TfrmLogin&>(modal).Form();
        QTest::keyClicks(form.PasswordEdit, "segredo");
        form.Button->click();
    });
    const std::uint32_t before = clock.TickMs();
    window->RebootButtonClick();

    ASSERT_EQ(madeFor.size(), 1u);
    EXPECT_EQ(madeFor[0].first, 1);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].size(), 22u);  // the enciphered login
    EXPECT_EQ(written[0].substr(0, 4), "$LOG");
    EXPECT_EQ(written[1], "$SYCR\r\n");
    EXPECT_EQ(configurationWindows, 1);
    EXPECT_GE(clock.TickMs() - before, 2000u + 10000u);  // the wait, then a new search
    EXPECT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(1, 4), "");
    EXPECT_EQ(Cell(1, 2), "00:1A:2B:01:00:10");
    // The restart is in the user's change log, as the window's.
    const auto lines = data.ChangeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    nlohmann::json change = nlohmann::json::parse(lines[0]);
    for (const char* key : {"time", "user", "host"}) {
        EXPECT_TRUE(change[key].is_string()) << key;
        change.erase(key);
    }
    EXPECT_EQ(change, nlohmann::json::parse(R"({"tool":"window","verb":"restart","mac":"00:1A:2B:01:00:10",
        "ip":"10.77.1.10","generation":1,"changes":[],"restart":true,"result":"restarted"})"));
}

// A pump that waits on sockets and messages together: each wait is recorded
// and passes on the fake clock.
class RecordingPump final : public ports::EventPump {
public:
    explicit RecordingPump(fakes::FakeClock& clock) : clock_(clock) {}
    void ProcessMessages() override { ++processed; }
    bool WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs,
                       const std::function<bool()>&) override {
        waits.emplace_back(sockets.size(), timeoutMs);
        clock_.Advance(timeoutMs);
        return true;
    }
    int processed = 0;
    std::vector<std::pair<std::size_t, int>> waits;  // sockets waited on, time-out

private:
    fakes::FakeClock& clock_;
};

// Given a pump that waits on the sockets and the window messages together,
// the restart wait and the search sleep in it: one wait to the end of the
// two seconds, one to each next request.
TEST_F(MainWindow, TheWaitsSleepInTheWindowsEventPump) {
    RecordingPump pump(clock);
    TfrmUserInterface waiting({*dm, progress, sockets, clock, {}, nullptr, &pump});
    const std::uint32_t start = clock.TickMs();
    waiting.WaitAfterRestart();
    EXPECT_EQ(clock.TickMs() - start, 2000u);
    EXPECT_THAT(pump.waits, ElementsAre(std::pair<std::size_t, int>{0, 2000}));
    EXPECT_FALSE(progress.isVisible());

    pump.waits.clear();
    sockets.Deliver(kPc, {0x0A4D010A, 5000}, Reply(0xAA, 0x10));
    waiting.NewSearch();
    ASSERT_EQ(pump.waits.size(), 10u);
    for (const auto& [socketCount, timeoutMs] : pump.waits) {
        EXPECT_EQ(socketCount, 1u);
        EXPECT_EQ(timeoutMs, 1000);
    }
    EXPECT_EQ(sockets.waits, 0);
    EXPECT_EQ(sockets.SendsFrom(kPc), 10);
    EXPECT_EQ(waiting.Discovery().DeviceCount(), 1);
}

// The window's own pump on the system's sockets: a wait ends when a
// datagram arrives, and the window messages are handled meanwhile (here a
// timer's, which sends that datagram); a wait also ends when `done` says so.
TEST(QtEventPump, WaitsOnSocketsAndWindowMessagesTogether) {
    corvane::testing::QtApp();
    auto api = platform::CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    constexpr std::uint32_t kLoopback = 0x7F000001;
    const platform::SocketHandle listener = api->CreateUdp();
    const platform::SocketHandle sender = api->CreateUdp();
    ASSERT_TRUE(api->Bind(listener, {kLoopback, 0}));
    ASSERT_TRUE(api->SetNonBlocking(listener));
    const auto bound = api->LocalEndpoint(listener);
    ASSERT_TRUE(bound.has_value());

    QtEventPump pump;
    bool sent = false;
    QTimer::singleShot(20, [&] { sent = api->SendTo(sender, Bytes{0x55, 0x01, 0xAA}, *bound); });
    const std::intptr_t watched[] = {listener};
    // Nothing but the datagram ends this wait before its (very long) time-out.
    EXPECT_TRUE(pump.WaitForEvents(watched, 24 * 3600 * 1000));
    EXPECT_TRUE(sent);
    std::array<std::uint8_t, 16> buffer{};
    platform::Ipv4Endpoint from;
    EXPECT_EQ(api->ReceiveFrom(listener, buffer, from), std::optional<std::size_t>(3));

    bool over = false;
    QTimer::singleShot(20, [&] { over = true; });
    EXPECT_TRUE(pump.WaitForEvents(watched, 24 * 3600 * 1000, [&] { return over; }));
    EXPECT_TRUE(over);

    // A pump made not to wait leaves the waiting to its caller.
    QtEventPump never(QtEventPump::Waits::kNever);
    EXPECT_FALSE(never.WaitForEvents(watched, 10));
    api->Close(listener);
    api->Close(sender);
    api->Cleanup();
}

TEST_F(MainWindow, FlowsStartedWhileAnotherIsUnderWayDoNothing) {
    Answer({{0x0A4D010A, Reply(0xAA, 0x10)}});
    window->BroadButtonClick();
    window->StringGridSelectCell(0, 1);
    respond = LoginAcceptedThenSilent;
    // Both flows pressed again while the connection is being made (the
    // pause before the login lets events through).
    window->onConfigurationWindow = [this](TfrmConfiguration&) {
        ++configurationWindows;
        QTimer::singleShot(0, [this] {
            window->RebootButtonClick();
            window->ConfButtonClick();
        });
    };
    window->RebootButtonClick();
    EXPECT_EQ(configurationWindows, 1);
    ASSERT_EQ(madeFor.size(), 1u);
    EXPECT_THAT(written, ElementsAre("$LOG\r\n", "$SYCR\r\n"));
    EXPECT_TRUE(messages->shown.empty());
}

// The progress window never takes the keyboard: Esc typed in the main window
// (on whichever of its controls has the focus) while a search runs cancels
// the search as the progress window's Cancel button does, after its first
// request. Esc with a modifier changes nothing, nor does Esc in the wait
// after a restart (its progress window has no Cancel button).
TEST_F(MainWindow, EscInTheMainWindowCancelsASearchAsTheCancelButtonDoes) {
    window->show();
    auto& form = window->Form();
    const struct {
        const char* what;
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        int requests;
    } cases[] = {
        {"Esc on Broadcast Search", form.BroadButton, Qt::NoModifier, 1},
        {"Esc on the grid", form.StringGrid, Qt::NoModifier, 1},
        {"Shift+Esc", form.BroadButton, Qt::ShiftModifier, 10},
        {"Ctrl+Esc", form.StringGrid, Qt::ControlModifier, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = sockets.SendsFrom(kPc);
        bool typedWhileSearching = false;
        QTimer::singleShot(0, [&] {
            typedWhileSearching = progress.isVisible();
            QTest::keyClick(c.target, Qt::Key_Escape, c.modifiers);
        });
        window->BroadButtonClick();
        EXPECT_TRUE(typedWhileSearching);
        EXPECT_EQ(sockets.SendsFrom(kPc) - before, c.requests);
        EXPECT_EQ(progress.IsCancelled(), c.requests == 1);
        EXPECT_FALSE(progress.isVisible());
    }

    const std::uint32_t start = clock.TickMs();
    QTimer::singleShot(0, [&] { QTest::keyClick(form.BroadButton, Qt::Key_Escape); });
    window->WaitAfterRestart();
    EXPECT_GE(clock.TickMs() - start, 2000u);
    EXPECT_FALSE(progress.IsCancelled());
}

// Once the windows of a flow are gone (the configuration window after Save,
// with its restart and search; the password window of a restart; the
// search-by-IP window), the main window is the active window again, so that
// the user's keys reach it without a click: the platform need not hand the
// keyboard back to it when such a window closes (Qt's offscreen platform
// leaves no window active). So whether the progress window never takes the
// keyboard (a progress view that is no window stands for it here) or the
// platform makes it active all the same (the program's progress window,
// above the main window, on the offscreen platform).
TEST_F(MainWindow, AfterAFlowsWindowsTheMainWindowIsActiveAgain) {
    const auto save = [this] {
        // The configuration window shows once the connection is made: Save,
        // once it is the active window.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&poll] {
            auto* configuration = qobject_cast<TfrmConfiguration*>(QApplication::activeModalWidget());
            if (configuration == nullptr || QApplication::activeWindow() != configuration) return;
            poll.stop();
            configuration->findChild<QToolButton*>("bsSkinSpeedButton2")->click();
        });
        poll.start();
        window->ConfButtonClick();
    };
    const auto restart = [this] {
        WhenModal([](QWidget& modal) {
            auto& form = static_cast<TfrmLogin&>(modal).Form();
            QTest::keyClicks(form.PasswordEdit, "segredo");
            form.Button->click();
        });
        window->RebootButtonClick();
    };
    const auto searchByIp = [this] {
        WhenModal([](QWidget& modal) {
            auto& form = static_cast<TInsertIP&>(modal).Form();
            QTest::keyClicks(form.Edit, "10.77.1.10");
            form.Button->click();
        });
        window->ByIpButtonClick();
    };
    const struct {
        const char* what;
        std::function<void()> flow;
        bool password;  // the converter asks for one
        bool restarts;  // the flow restarts it, waits and searches again
    } flows[] = {
        {"save", save, false, true}, {"restart", restart, true, true}, {"search by IP", searchByIp, false, false}};
    ports::ProgressView noWindow;
    // The progress window goes with the main window it is given to: taken
    // back before each main window goes, also when a check fails.
    struct TakenBack {
        TProgresso& window;
        ~TakenBack() { window.setParent(nullptr); }
    } const takenBack{progress};
    for (const bool programsWindow : {false, true}) {
        for (const auto& f : flows) {
            SCOPED_TRACE(std::string(f.what) + (programsWindow ? ", the program's progress window" : ", no window"));
            progress.setParent(nullptr);
            window.reset();
            window = std::make_unique<TfrmUserInterface>(
                MainWindowServices{*dm, programsWindow ? static_cast<ports::ProgressView&>(progress) : noWindow,
                                   sockets, clock, Models(), nullptr});
            if (programsWindow) progress.setParent(window.get(), progress.windowFlags());  // as the program makes it
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            Answer({{0x0A4D010A, Reply(0xAA, 0x10, "", f.password)}});
            window->BroadButtonClick();
            window->StringGridSelectCell(0, 1);
            written.clear();
            respond = AnswersEverything;
            Answer({{0x0A4D010A, Reply(0xAA, 0x10, "", f.password)}});  // to the search after the flow
            const int sends = sockets.SendsFrom(kPc);

            f.flow();
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::activeWindow(), window.get());
            if (f.restarts) {
                ASSERT_FALSE(written.empty());
                EXPECT_EQ(written.back(), "$SYCR\r\n");
                EXPECT_EQ(sockets.SendsFrom(kPc) - sends, 10) << "the search after the restart";
            }
            EXPECT_EQ(Grid().rowCount(), 1);
            EXPECT_EQ(Cell(1, 3), "10.77.1.10");
        }
    }
}

// An error box raised while the "Connecting ..." progress window shows (here
// a login that is never answered) opens in front of it and of the main
// window, active, with the keyboard focus on its button, centred on the
// desktop; the progress window closes only after it.
TEST_F(MainWindow, AnErrorBoxOpensInFrontOfTheProgressWindowWithFocusOnItsButton) {
    DataModuleMessages realBoxes(RealBoxes());
    modelBox = &realBoxes;
    progress.setParent(window.get(), progress.windowFlags());  // as the program makes it
    window->show();
    Answer({{0x0A4D010A, Reply(0xAA, 0x10)}});
    window->BroadButtonClick();
    window->StringGridSelectCell(0, 1);

    bool progressShown = false;
    BoxWatcher box([&] { progressShown = progress.isVisible(); });
    window->ConfButtonClick();

    // The scripted converter never answers the login: a time-out.
    EXPECT_EQ(box.seen.text, "Converter exceeded the response time");
    EXPECT_TRUE(progressShown);
    box.ExpectInFront();
    EXPECT_FALSE(progress.isVisible());
    progress.setParent(nullptr);
}

}  // namespace
}  // namespace corvane::ui
