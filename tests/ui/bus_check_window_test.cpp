// The bus check window driven by its component names, over a host whose data
// port has Modbus slaves behind it (fakes/fake_bus.h): what it reads before
// a check, the scan and its summary, the raw exchange, the speed finder,
// Stop and closing while the worker runs, its texts in every language, and
// how the main window opens it.
#include <gmock/gmock.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/reply_decoder.h"
#include "fakes/fake_bus.h"
#include "fakes/fake_bus_check_host.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "lang/tables/tables.h"
#include "support/drawn_texts.h"
#include "support/skin_applied.h"
#include "ui/bus_check_window.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui_bus_check_window.h"
#include "ui_login_window.h"
#include "ui_main_window.h"
#include "windows_fixture.h"

namespace corvane::ui {
namespace {

using fakes::BusBytes;
using fakes::WithModbusCrc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using Task = TfrmBusCheck::Task;
using fakes::FakeBusCheckHost;

// Any generation but 1 gives the second-generation MAC and firmware 2.1. The name, address and MAC
// appear literally in the expected converter captions, so a change here has to be made there too.
discovery::TEthernetItem Converter(int generation) {
    discovery::TEthernetItem item;
    item.DeviceName = "Boiler room";
    item.IpAddress = "10.77.1.10";
    item.MacAddress = generation == 1 ? "00:1A:2B:01:00:10" : "00:1A:2B:02:00:11";
    item.SetFirmwareVersion(generation == 1 ? 1.07 : 2.1);
    return item;
}

// Processes the window's messages until its worker is idle and what it
// posted is shown.
void WaitIdle(TfrmBusCheck& window) {
    while (window.Running() != Task::kNone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The loop above ends as soon as Running() is kNone, which can be before the last posted
    // results are handled. This extra pass delivers them, so that tests read the final texts.
    QCoreApplication::processEvents();
}

std::vector<std::vector<std::string>> Rows(const QTableWidget& table) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < table.columnCount(); ++column) {
            const QTableWidgetItem* item = table.item(row, column);
            // A cell that was not given an item reads as an empty string, so expectations can
            // write "" for it without telling a missing item from an empty one.
            cells.push_back(item ? item->text().toStdString() : "");
        }
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> Headers(const QTableWidget& table) {
    std::vector<std::string> headers;
    for (int column = 0; column < table.columnCount(); ++column) {
        // The header item is used without a null check, so the table must have a header item for
        // every column.
        headers.push_back(table.horizontalHeaderItem(column)->text().toStdString());
    }
    return headers;
}

// Four slaves give one of each outcome: 1 answers, 5 replies with a bad CRC, 9 refuses with
// exception 2, and 17 answers more slowly. Other addresses stay silent. The counts in the tests
// follow from this: a scan of 1 to 20 finds three answers, one garbled reply and sixteen silences.
// Adding a slave here changes them.
struct BusCheckWindowTest : WindowsFixture {
    BusCheckWindowTest() {
        fakes::FakeSlave boiler;
        boiler.address = 1;
        boiler.holding = {100, 200, 300};
        boiler.input = {7};
        boiler.serverId = "BOILER-1";
        boiler.identification = {"Corvane Labs", "Burner control", "1.2"};
        fakes::FakeSlave noisy;
        noisy.address = 5;
        noisy.holding = {1};
        noisy.crcError = true;
        fakes::FakeSlave refusing;
        refusing.address = 9;
        refusing.exception = 2;
        fakes::FakeSlave meter;
        meter.address = 17;
        meter.holding = {4660};
        // This latency is what the scan grid shows for slave 17, "12", against "4" for slaves that
        // leave the latency at its default.
        meter.latencyMs = 12;
        bus.slaves = {boiler, noisy, refusing, meter};
    }

    // The window on `converter`, shown, its settings read.
    std::unique_ptr<TfrmBusCheck> Open(const discovery::TEthernetItem& converter, const std::string& password = "") {
        // Showing the window starts the read of the settings, and the wait lets it finish, so the
        // caller gets a window that can start a check unless host.reading forbids it. Tests that
        // change host.reading or the bus speed must do so before calling Open.
        auto window = std::make_unique<TfrmBusCheck>(*dm, host, converter, password);
        window->show();
        WaitIdle(*window);
        return window;
    }
    std::unique_ptr<TfrmBusCheck> Open(int generation = 1) { return Open(Converter(generation)); }

    // The first scan of a window raises a question, so messages->answer must let it go on; with No
    // the click starts nothing and the wait returns at once. The function, register and count are
    // whatever the form holds.
    static void Scan(TfrmBusCheck& window, int first, int last) {
        window.Form().edFirstSlave->setValue(first);
        window.Form().edLastSlave->setValue(last);
        window.Form().btScanStart->click();
        WaitIdle(window);
    }

    // With crc set, the window adds the two CRC bytes itself, so the text must leave them out: "01
    // 03 00 00 00 02" goes out as eight bytes. The wait returns after the reply or the time-out
    // has been logged.
    static void Send(TfrmBusCheck& window, const QString& text, bool hex = true, bool crc = true) {
        auto& form = window.Form();
        form.edSend->setText(text);
        (hex ? form.rbHex : form.rbText)->setChecked(true);
        form.cbAppendCrc->setChecked(crc);
        form.btSend->click();
        WaitIdle(window);
    }

    // The order of these members matters: the bus is built from the clock, and the host from the
    // bus and the clock, so both must exist before it.
    fakes::SharedClock clock;
    fakes::FakeBus bus{clock};
    FakeBusCheckHost host{bus, clock};
};

TEST_F(BusCheckWindowTest, TheFormCarriesItsComponentsAndTheChecksDefaults) {
    const auto window = Open();
    const struct {
        const char* name;
        const char* className;
    } components[] = {
        {"lbConverter", "QLabel"},       {"lbStatus", "QLabel"},         {"btClose", "QPushButton"},
        {"gbScan", "QGroupBox"},         {"edFirstSlave", "QSpinBox"},   {"edLastSlave", "QSpinBox"},
        {"cbFunction", "QComboBox"},     {"edRegister", "QSpinBox"},     {"edCount", "QSpinBox"},
        {"edTimeout", "QSpinBox"},       {"btScanStart", "QPushButton"}, {"btScanStop", "QPushButton"},
        {"pbScan", "QProgressBar"},      {"sgSlaves", "QTableWidget"},   {"lbSummary", "QLabel"},
        {"gbSend", "QGroupBox"},         {"edSend", "QLineEdit"},        {"rbHex", "QRadioButton"},
        {"rbText", "QRadioButton"},      {"cbAppendCrc", "QCheckBox"},   {"edWait", "QSpinBox"},
        {"btSend", "QPushButton"},       {"sgLog", "QTableWidget"},      {"lbFrame", "QLabel"},
        {"gbSpeed", "QGroupBox"},        {"edSpeeds", "QLineEdit"},      {"cbKeepSpeed", "QCheckBox"},
        {"btSpeedStart", "QPushButton"}, {"btSpeedStop", "QPushButton"}, {"lbSpeedNote", "QLabel"},
        {"sgSpeeds", "QTableWidget"},
    };
    EXPECT_EQ(window->objectName(), "frmBusCheck");
    for (const auto& c : components) {
        const QObject* found = window->findChild<QObject*>(c.name);
        // The assertion ends the test on a missing component, because the next line uses the
        // pointer.
        ASSERT_NE(found, nullptr) << c.name;
        // className() gives the exact class, so replacing a component by a subclass with its own
        // meta-object fails here even though it would still behave as the base class.
        EXPECT_STREQ(found->metaObject()->className(), c.className) << c.name;
    }
    auto& form = window->Form();
    EXPECT_EQ(form.edFirstSlave->value(), 1);
    EXPECT_EQ(form.edLastSlave->value(), 247);
    EXPECT_EQ(form.edFirstSlave->minimum(), 1);
    EXPECT_EQ(form.edLastSlave->maximum(), 247);
    std::vector<unsigned> functions;
    // The function codes are kept as item data, apart from the translated captions. Position and
    // code differ: index 0 is function 3 and index 3 is function 43, and other tests pick
    // functions by index.
    for (int i = 0; i < form.cbFunction->count(); ++i) functions.push_back(form.cbFunction->itemData(i).toUInt());
    EXPECT_THAT(functions, ElementsAre(3u, 4u, 17u, 43u));
    EXPECT_EQ(form.cbFunction->currentIndex(), 0);
    EXPECT_EQ(form.edRegister->value(), 0);
    EXPECT_EQ(form.edCount->value(), 1);
    EXPECT_EQ(form.edCount->maximum(), 125);
    EXPECT_EQ(form.edTimeout->value(), 100);
    EXPECT_TRUE(form.rbHex->isChecked());
    EXPECT_EQ(form.edSpeeds->text(), "1200,2400,4800,9600,19200,38400,57600,115200");
    EXPECT_FALSE(form.cbKeepSpeed->isChecked());
    // Stop is enabled while a scan runs, and no task is running once Open has returned.
    EXPECT_FALSE(form.btScanStop->isEnabled());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(BusCheckWindowTest, TextsComeFromTheTableInTheLanguageOfTheRun) {
    const struct {
        int language;
        const char* caption;
        const char* scan;
        const char* start;
        const char* function43;
        const char* said;
        const char* keep;
        const char* close;
    } languages[] = {
        {lang::kPortuguese, "Verificação do barramento", "  Varredura de escravos", "Iniciar",
         "43 - Identificação do dispositivo", "Resposta", "Manter a velocidade encontrada", "Fechar"},
        {lang::kEnglish, "Bus check", "  Slave scan", "Start", "43 - Device identification", "What it said",
         "Keep the speed found", "Close"},
        {lang::kSpanish, "Verificación del bus", "  Escaneo de esclavos", "Iniciar",
         "43 - Identificación del dispositivo", "Respuesta", "Mantener la velocidad encontrada", "Cerrar"},
        {lang::kFrench, "Vérification du bus", "  Balayage des esclaves", "Démarrer",
         "43 - Identification de l’appareil", "Réponse", "Garder la vitesse trouvée", "Fermer"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        // The language has to be set before the window is built, since the texts are checked
        // straight after construction. The window is not shown, so no read of the settings starts
        // and the texts are those of the untouched form.
        UseLanguage(l.language);
        TfrmBusCheck window(*dm, host, Converter(2), "");
        auto& form = window.Form();
        EXPECT_EQ(window.windowTitle().toStdString(), l.caption);
        EXPECT_EQ(form.gbScan->title().toStdString(), l.scan);
        EXPECT_EQ(form.btScanStart->text().toStdString(), l.start);
        EXPECT_EQ(form.btSpeedStart->text().toStdString(), l.start);
        // Item 3 is function 43, the last of the four; column 3 below is the one that holds the
        // slave's values or text.
        EXPECT_EQ(form.cbFunction->itemText(3).toStdString(), l.function43);
        EXPECT_EQ(Headers(*form.sgSlaves)[3], l.said);
        EXPECT_EQ(form.cbKeepSpeed->text().toStdString(), l.keep);
        EXPECT_EQ(form.btClose->text().toStdString(), l.close);
    }
}

// With the skin, at the size the window opens at, in every language: every
// caption, label, group title, list entry and column header shows whole, and
// the window fits a 1280 x 800 screen.
TEST_F(BusCheckWindowTest, NothingIsCutInAnyLanguage) {
    // Widths depend on the skin's fonts and margins, so it is applied before the first window is
    // made and stays for the whole test.
    const corvane::testing::SkinApplied skin;
    for (const int language : {lang::kPortuguese, lang::kEnglish, lang::kSpanish, lang::kFrench}) {
        for (const int generation : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "language " << language << ", generation " << generation);
            UseLanguage(language);
            host.reading.error = "Invalid password";  // the longest status line of a reading
            const auto window = Open(generation);
            EXPECT_LE(window->width(), 1280);
            EXPECT_LE(window->frameGeometry().height(), 800);
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                const std::string name = label->objectName().toStdString();
                // An empty label has nothing to cut, for example the speed note on a
                // second-generation converter.
                if (label->text().isEmpty()) continue;
                // A wrapped label can run out of height but not of width, so it is measured by the
                // height its text needs at its present width; a single-line label is measured by
                // the width of its text.
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->contentsRect().width()), label->contentsRect().height())
                        << name;
                } else {
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                        << name;
                }
            }
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                if (button->text().isEmpty()) continue;
                // What is painted is compared with the caption, which catches a text shortened
                // while drawing. The size hint below also covers the space around the text.
                EXPECT_EQ(corvane::testing::DrawnTexts(*button).join(' '), button->text())
                    << button->objectName().toStdString();
                EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
            }
            for (const QGroupBox* box : window->findChildren<QGroupBox*>()) {
                EXPECT_LE(box->minimumSizeHint().width(), box->width()) << box->objectName().toStdString();
            }
            const QComboBox& functions = *window->Form().cbFunction;
            QStyleOptionComboBox option;
            // The option is filled from the live combo box so that the style can work out the
            // field left beside the arrow. That field, not the whole box, is the width an entry
            // has when it is chosen.
            option.initFrom(&functions);
            const QRect field = functions.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                  QStyle::SC_ComboBoxEditField, &functions);
            for (int i = 0; i < functions.count(); ++i) {
                EXPECT_LE(functions.fontMetrics().horizontalAdvance(functions.itemText(i)), field.width()) << i;
            }
            for (const QTableWidget* table : window->findChildren<QTableWidget*>()) {
                const QHeaderView& header = *table->horizontalHeader();
                for (int column = 0; column < table->columnCount(); ++column) {
                    // The section's size hint covers the header's text with its margins, so a
                    // narrower column would cut the header.
                    EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column))
                        << table->objectName().toStdString() << " column " << column;
                }
            }
        }
    }
}

TEST_F(BusCheckWindowTest, TheDataPortIsReadOnTheWorkerWhenTheWindowIsFirstShown) {
    TfrmBusCheck window(*dm, host, Converter(2), "segredo");
    // Building the window asks the host for nothing, so the caption below holds just what the
    // search already knew: name, MAC and address.
    EXPECT_THAT(host.asked, IsEmpty());
    EXPECT_EQ(window.Form().lbConverter->text(), "Converter Boiler room (00:1A:2B:02:00:11) at 10.77.1.10");
    // Set after construction but before show(); the 19200 in the later caption therefore proves
    // that the read happens on showing.
    host.reading.port.baud = 19200;
    window.show();
    // Checked before any wait: the worker's result reaches the form through the event loop, so the
    // form still shows that it is reading and Start stays disabled.
    EXPECT_EQ(window.Form().lbStatus->text(), "Reading the converter's settings...");
    EXPECT_FALSE(window.Form().btScanStart->isEnabled());
    WaitIdle(window);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].mac, "00:1A:2B:02:00:11");
    EXPECT_EQ(host.asked[0].password, "segredo");
    // The host notes which thread called it. A read on the window's thread would freeze the window
    // for as long as the converter takes to answer.
    EXPECT_FALSE(host.asked[0].onWindowThread);
    EXPECT_EQ(window.Form().lbConverter->text(),
              "Converter Boiler room (00:1A:2B:02:00:11) at 10.77.1.10: operation port 4001, 19200 baud");
    EXPECT_EQ(window.Form().lbStatus->text(), "Ready");
    for (QPushButton* start : {window.Form().btScanStart, window.Form().btSend, window.Form().btSpeedStart}) {
        EXPECT_TRUE(start->isEnabled()) << start->objectName().toStdString();
    }
    // Showing the window again must not repeat the read, so the host's count stays at one.
    window.hide();
    window.show();
    WaitIdle(window);
    EXPECT_EQ(host.asked.size(), 1u);  // once a window
}

// What the settings say that keeps every check from starting, in the status line.
TEST_F(BusCheckWindowTest, ASettingsReadThatFailsOrForbidsTheDataPortStartsNothing) {
    const struct {
        const char* name;
        std::function<void(BusPortReading&)> set;
        const char* status;
    } cases[] = {
        {"refused login", [](BusPortReading& r) { r.error = "Invalid password"; },
         "The converter's settings could not be read: Invalid password"},
        {"IP filter",
         [](BusPortReading& r) {
             r.excluded = BusPortReading::Exclusion{"10.77.1.200", "10.77.1.210", "10.77.1.1"};
         },
         "The converter's IP filter accepts data connections only from 10.77.1.200 to 10.77.1.210; this PC is "
         "10.77.1.1"},
        {"no operation port", [](BusPortReading& r) { r.port.port = 0; },
         "The converter reports no usable operation port (0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reading is replaced whole, so that an error or exclusion from the case before does
        // not leak into this one; the address has to be put back afterwards.
        host.reading = BusPortReading{};
        host.reading.port.ip = "10.77.1.10";
        c.set(host.reading);
        const auto window = Open(2);
        EXPECT_EQ(window->Form().lbStatus->text().toStdString(), c.status);
        EXPECT_FALSE(window->Port().has_value());
        for (QPushButton* start : {window->Form().btScanStart, window->Form().btSend, window->Form().btSpeedStart}) {
            EXPECT_FALSE(start->isEnabled()) << start->objectName().toStdString();
            // Clicking a disabled button does nothing in Qt, so the checks below show that no task
            // started and no connection was opened.
            start->click();
        }
        EXPECT_EQ(window->Running(), Task::kNone);
        EXPECT_EQ(bus.Connections(), 0);
    }
}

// Each slave of the range is asked in turn; the grid says how each
// answered, and the summary says it as the command line does.
TEST_F(BusCheckWindowTest, AScanListsEverySlaveAskedAndSumsUpAsTheCommandLine) {
    const auto window = Open();
    auto& form = window->Form();
    Scan(*window, 1, 20);

    const std::vector<BusBytes> requests = bus.Requests();
    ASSERT_EQ(requests.size(), 20u);
    // The request is slave, function 3, register 0 and count 1, the numbers in two bytes each,
    // then the CRC. Only the slave changes along the scan, from 1 in the first request to 20 in
    // the last.
    EXPECT_EQ(requests[0], WithModbusCrc({1, 3, 0, 0, 0, 1}));
    EXPECT_EQ(requests[19], WithModbusCrc({20, 3, 0, 0, 0, 1}));
    EXPECT_EQ(bus.Connections(), 1);  // one connection for the whole scan
    EXPECT_EQ(bus.OpenSockets(), 0);

    const auto rows = Rows(*form.sgSlaves);
    ASSERT_EQ(rows.size(), 20u);
    // The columns are slave, outcome, milliseconds to the reply, and what it said. Row n holds
    // slave n + 1 here because the scan starts at 1, so row 4 is slave 5 and row 16 is slave 17.
    EXPECT_THAT(rows[0], ElementsAre("1", "answered", "4", "100"));
    // A silent slave has no reply to time, so both its time and its text are empty.
    EXPECT_THAT(rows[1], ElementsAre("2", "silent", "", ""));
    EXPECT_EQ(rows[4][1], "garbled");
    // A garbled reply is shown as raw bytes, since its values cannot be relied on. The expected
    // bytes are a normal answer for slave 5's one register (two data bytes, 0 and 1) with the last
    // CRC byte inverted.
    EXPECT_EQ(rows[4][3], bus::HexText([] {
                  BusBytes garbled = WithModbusCrc({5, 3, 2, 0, 1});
                  garbled.back() ^= 0xFF;
                  return garbled;
              }()));
    EXPECT_THAT(rows[8], ElementsAre("9", "exception 2", "4", ""));
    EXPECT_THAT(rows[16], ElementsAre("17", "answered", "12", "4660"));
    EXPECT_EQ(form.pbScan->value(), 20);
    EXPECT_EQ(form.pbScan->maximum(), 20);
    // An exception counts as an answer, since the slave is there: slave 9 is among the three that
    // answered and is also named on its own. The garbled slave 5 is counted apart. The pattern
    // leaves the seconds open and fixes just their three decimals.
    EXPECT_THAT(form.lbSummary->text().toStdString(),
                MatchesRegex("3 slaves answered: 1, 9, 17; with an exception: 9; 1 garbled reply: check the baud "
                             "rate and the wiring \\(two slaves on one address, a missing terminator\\) \\(20 asked "
                             "in [0-9]+\\.[0-9]{3} s\\)"));
    EXPECT_EQ(form.lbStatus->text(), "Ready");
    EXPECT_TRUE(form.btScanStart->isEnabled());
    EXPECT_FALSE(form.btScanStop->isEnabled());

    // Nobody there: said so.
    Scan(*window, 30, 32);
    EXPECT_THAT(form.lbSummary->text().toStdString(),
                MatchesRegex("no slave answered of 3 asked \\(3 asked in [0-9]+\\.[0-9]{3} s\\)"));
    // The twenty rows of the first scan are gone: a new scan starts with an empty grid.
    EXPECT_EQ(form.sgSlaves->rowCount(), 3);
}

TEST_F(BusCheckWindowTest, TheFirstScanAsksWhetherASecondMasterMayGoOnTheBus) {
    const auto window = Open();
    // The answer must be set before the click, as the question is asked and answered within it.
    messages->answer = ports::kMsgNo;
    window->Form().btScanStart->click();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text,
              "A scan puts a second master on the bus, beside the site's own (a SCADA, a PLC): a master already "
              "polling it may see collisions or time-outs meanwhile. Go on?");
    EXPECT_EQ(messages->shown[0].caption, "Bus check");
    EXPECT_EQ(messages->shown[0].kind, ports::MsgKind::Confirmation);
    EXPECT_EQ(messages->shown[0].buttons, ports::kMsgYes | ports::kMsgNo);
    // After No nothing may have reached the bus, not even a connection.
    EXPECT_EQ(window->Running(), Task::kNone);
    EXPECT_EQ(bus.Connections(), 0);

    messages->answer = ports::kMsgYes;
    Scan(*window, 1, 2);
    // The refusal was not remembered as consent, so the second click asks again and the count goes
    // to two. After Yes the window stops asking, and the third click leaves it there.
    EXPECT_EQ(messages->shown.size(), 2u);
    EXPECT_EQ(bus.Requests().size(), 2u);
    Scan(*window, 1, 2);
    EXPECT_EQ(messages->shown.size(), 2u);  // asked once a window
    EXPECT_EQ(bus.Requests().size(), 4u);
}

// Each function's request, and what the slave's reply said.
TEST_F(BusCheckWindowTest, EachFunctionAsksItsRequestAndShowsWhatTheSlaveSaid) {
    // The first case reads two registers from register 1, so slave 1's {100, 200, 300} gives "200
    // 300". Functions 17 and 43 take no register or count: their requests carry neither, and
    // registerFields expects the two fields to be disabled.
    const struct {
        int index;
        int address;
        int count;
        BusBytes request;
        const char* said;
        bool registerFields;
    } cases[] = {
        {0, 1, 2, WithModbusCrc({1, 3, 0, 1, 0, 2}), "200 300", true},
        {1, 0, 1, WithModbusCrc({1, 4, 0, 0, 0, 1}), "7", true},
        {2, 0, 1, WithModbusCrc({1, 17}), "BOILER-1.", false},
        {3, 0, 1, WithModbusCrc({1, 43, 14, 1, 0}), "Corvane Labs / Burner control / 1.2", false},
    };
    const auto window = Open();
    auto& form = window->Form();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        form.cbFunction->setCurrentIndex(c.index);
        EXPECT_EQ(form.edRegister->isEnabled(), c.registerFields);
        EXPECT_EQ(form.edCount->isEnabled(), c.registerFields);
        // setValue also works on a disabled field, so the last two cases show that the values left
        // in the fields do not find their way into the request.
        form.edRegister->setValue(c.address);
        form.edCount->setValue(c.count);
        Scan(*window, 1, 1);
        // One window and one bus serve all the cases and the requests pile up, so the last one is
        // the one this scan sent.
        EXPECT_EQ(bus.Requests().back(), c.request);
        const auto rows = Rows(*form.sgSlaves);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], "answered");
        EXPECT_EQ(rows[0][3], c.said);
    }
}

TEST_F(BusCheckWindowTest, StopEndsTheScanBeforeTheNextSlave) {
    const auto window = Open();
    auto& form = window->Form();
    // The bus holds the third request, which fixes the point where Stop arrives: slaves 1 and 2
    // are done and slave 3 is waiting for its reply.
    bus.HoldAt(3);
    form.edFirstSlave->setValue(1);
    form.edLastSlave->setValue(20);
    form.btScanStart->click();
    EXPECT_EQ(window->Running(), Task::kScan);
    EXPECT_FALSE(form.btScanStart->isEnabled());
    // The port serves one task at a time, so a running scan also disables the raw exchange.
    EXPECT_FALSE(form.btSend->isEnabled());
    EXPECT_TRUE(form.btScanStop->isEnabled());
    // Without this wait the click on Stop could come before the worker reached the third request,
    // and the counts below would vary from run to run.
    bus.WaitUntilHeld();
    form.btScanStop->click();
    // The click merely asks the worker to stop. Nothing in the test lets the held request go, so
    // the wait below returns only if Stop also ends a wait for a reply.
    EXPECT_EQ(form.lbStatus->text(), "Stopping...");
    WaitIdle(*window);
    // Three requests went out but two rows are listed: slave 3 was asked and given up, so it
    // counts neither as asked nor as silent in the summary.
    EXPECT_EQ(bus.Requests().size(), 3u);
    EXPECT_EQ(form.sgSlaves->rowCount(), 2);
    EXPECT_THAT(form.lbSummary->text().toStdString(),
                MatchesRegex("1 slave answered: 1 \\(2 asked in .* s\\) \\(interrupted\\)"));
    EXPECT_EQ(bus.OpenSockets(), 0);
    EXPECT_TRUE(form.btScanStart->isEnabled());
}

// Closed while a scan runs, the window stops it and stays until it has
// ended; Esc does the same.
TEST_F(BusCheckWindowTest, ClosingWhileAScanRunsStopsItAndClosesOnceItHasEnded) {
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "close");
        const auto window = Open();
        bus.HoldAt(2);
        // The range is left at its default of 1 to 247, so the scan has far to go when the window
        // is closed.
        window->Form().btScanStart->click();
        bus.WaitUntilHeld();
        if (byEsc) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            window->close();
        }
        // Closing is put off, not refused: the window is still there while the worker finishes,
        // and the wait below ends with it hidden without a second close().
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Form().lbStatus->text(), "Stopping...");
        WaitIdle(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(bus.OpenSockets(), 0);
    }
}

TEST_F(BusCheckWindowTest, DestroyedWhileAScanRunsItWaitsForItsWorker) {
    auto window = Open();
    bus.HoldAt(2);
    window->Form().btScanStart->click();
    bus.WaitUntilHeld();
    // The destructor must stop the scan and wait for the worker itself, because no events are
    // processed between here and the next check.
    window.reset();
    EXPECT_EQ(bus.OpenSockets(), 0);
    // The second request was the one held, so no third request followed the destruction.
    EXPECT_EQ(bus.Requests().size(), 2u);
    // Results the worker had posted must not reach the destroyed window; handling them here would
    // bring that out.
    QCoreApplication::processEvents();  // what the worker posted went with the window
}

TEST_F(BusCheckWindowTest, ARawExchangeLogsWhatWentAndCameBackInHexAndAsText) {
    const auto window = Open();
    auto& form = window->Form();
    Send(*window, "01 03 00 00 00 02");
    EXPECT_THAT(bus.Requests(), ElementsAre(WithModbusCrc({1, 3, 0, 0, 0, 2})));
    const std::string sent = bus::HexText(WithModbusCrc({1, 3, 0, 0, 0, 2}));
    // The reply carries four data bytes, 0 100 and 0 200, which are registers 100 and 200; the
    // line under the log shows them in decimal.
    const BusBytes reply = WithModbusCrc({1, 3, 4, 0, 100, 0, 200});
    EXPECT_THAT(Rows(*form.sgLog),
                ElementsAre(ElementsAre("0.000", "sent", sent, bus::PrintableText(WithModbusCrc({1, 3, 0, 0, 0, 2}))),
                            ElementsAre("0.004", "received", bus::HexText(reply), bus::PrintableText(reply))));
    EXPECT_EQ(form.lbFrame->text(), "A valid Modbus reply from slave 1, function 3: registers 100 200");

    // As text, without a CRC: the bytes as typed; the log goes on.
    bus.respond = [](const BusBytes&) { return std::vector<BusBytes>{{'P', 'O', 'N', 'G', '\r', '\n'}}; };
    // In text mode without a CRC four bytes leave for four letters. The reply is plain text too,
    // so it fails the check for a Modbus frame.
    Send(*window, "PING", false, false);
    EXPECT_EQ(bus.Requests().back(), (BusBytes{'P', 'I', 'N', 'G'}));
    const auto rows = Rows(*form.sgLog);
    // The second exchange adds its two rows to the first one's. Its times start again at 0.000, as
    // they count from the sending of its own request.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_THAT(rows[2], ElementsAre("0.000", "sent", "50 49 4E 47", "PING"));
    // The log's text column shows bytes without a printable character as dots: the CR and LF, 0D
    // and 0A, become "..".
    EXPECT_THAT(rows[3], ElementsAre("0.004", "received", "50 4F 4E 47 0D 0A", "PONG.."));
    EXPECT_EQ(form.lbFrame->text(), "What came back is no valid Modbus frame");
}

// The line under the log: whether what came back is Modbus, or why nothing was sent.
TEST_F(BusCheckWindowTest, TheLineUnderTheLogSaysWhetherTheReplyIsModbus) {
    // What was sent decides how the reply is judged. After a Modbus request the reply must fit it;
    // after "ID?" there is nothing to compare, so just the CRC counts. 0x1E is slave 30, which
    // does not exist, and the case also shows that 0x prefixes and commas are accepted. The last
    // two cases are stopped before sending.
    const struct {
        const char* typed;
        bool hex;
        bool crc;
        std::function<std::vector<BusBytes>(const BusBytes&)> respond;
        const char* line;
        std::size_t sent;
    } cases[] = {
        {"01 04 00 00 00 01", true, true, nullptr, "A valid Modbus reply from slave 1, function 4: registers 7", 1},
        {"09 03 00 00 00 01", true, true, nullptr, "A valid Modbus reply from slave 9, function 3: exception 2", 1},
        {"05 03 00 00 00 01", true, true, nullptr,
         "What came back is no valid Modbus reply to it (check the baud rate and the wiring)", 1},
        {"0x1E,0x03,0x00,0x00,0x00,0x01", true, true, nullptr, "Nothing came back within 1000 ms", 1},
        {"ID?", false, false,
         [](const BusBytes&) {
             return std::vector<BusBytes>{WithModbusCrc({1, 17, 1, 0xFF})};
         },
         "What came back is a valid Modbus frame (its CRC is right)", 1},
        {"01 0G", true, true, nullptr, "Type pairs of hexadecimal digits (e.g. 01 03 00 00 00 01)", 0},
        {"", false, false, nullptr, "Nothing to send", 0},
    };
    const auto window = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A null responder hands the answers back to the slaves of the fixture, which also undoes
        // the responder of the case before.
        bus.respond = c.respond;
        // The bus keeps the requests of all the cases, so the difference shows whether this one
        // sent something.
        const std::size_t before = bus.Requests().size();
        Send(*window, QString::fromUtf8(c.typed), c.hex, c.crc);
        EXPECT_EQ(window->Form().lbFrame->text().toStdString(), c.line);
        EXPECT_EQ(bus.Requests().size() - before, c.sent);
    }
}

TEST_F(BusCheckWindowTest, TheSpeedFinderIsTheSecondGenerationsOnly) {
    const auto first = Open(1);
    auto& form = first->Form();
    EXPECT_FALSE(form.btSpeedStart->isEnabled());
    EXPECT_FALSE(form.edSpeeds->isEnabled());
    EXPECT_FALSE(form.cbKeepSpeed->isEnabled());
    EXPECT_EQ(form.lbSpeedNote->text(),
              "A first-generation converter's serial speed is fixed (9600 baud): there is no speed to find.");
    // The button is disabled, so the click must not even raise the question that comes before a
    // change of speed.
    form.btSpeedStart->click();
    EXPECT_THAT(messages->shown, IsEmpty());

    const auto second = Open(2);
    EXPECT_TRUE(second->Form().btSpeedStart->isEnabled());
    EXPECT_TRUE(second->Form().edSpeeds->isEnabled());
    // The note explains why there is nothing to find, so it stays empty where the finder can be
    // used.
    EXPECT_EQ(second->Form().lbSpeedNote->text(), "");
}

// A converter at 19200 on a bus of 9600: each speed set in turn (the
// converter's own first, asked without a write) until a slave answers, and
// the converter's own speed written back unless it is to keep the one found.
TEST_F(BusCheckWindowTest, TheSpeedFinderSetsEachSpeedUntilSlavesAnswer) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep" : "set back");
        // The host and the bus outlive the window of each round, so what the first round wrote and
        // the speed it ended on are reset before the second.
        host.speedsWritten.clear();
        bus.converterBaud = 19200;
        host.reading.port.baud = 19200;
        const auto window = Open(2);
        auto& form = window->Form();
        form.edFirstSlave->setValue(1);
        form.edLastSlave->setValue(20);
        // The converter's 19200 stands second in the list but is tried first. 38400 is not
        // reached, because 9600 already brings an answer. The space after the comma shows that
        // blanks are allowed.
        form.edSpeeds->setText("4800, 19200,9600,38400");
        form.cbKeepSpeed->setChecked(keep);
        messages->shown.clear();
        form.btSpeedStart->click();
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].kind, ports::MsgKind::Confirmation);
        EXPECT_EQ(messages->shown[0].buttons, ports::kMsgYes | ports::kMsgNo);
        EXPECT_THAT(messages->shown[0].text, ::testing::HasSubstr("restarts it"));
        EXPECT_EQ(window->Running(), Task::kSpeed);
        EXPECT_TRUE(form.btSpeedStop->isEnabled());
        WaitIdle(*window);

        // The columns are speed, answered, garbled, silent and the slaves that answered. At a
        // wrong speed all four slaves of the fixture come back garbled and the other sixteen
        // addresses are silent. At 9600 the first answer, from slave 1, ends the search, so the
        // row has one answer and nothing else.
        EXPECT_THAT(Rows(*form.sgSpeeds),
                    ElementsAre(ElementsAre("19200", "0", "4", "16", ""), ElementsAre("4800", "0", "4", "16", ""),
                                ElementsAre("9600", "1", "0", "0", "1")));
        if (keep) {
            // 19200 is missing from the writes because the converter was already at that speed;
            // after the search it stays at 9600.
            EXPECT_THAT(host.speedsWritten, ElementsAre(4800u, 9600u));
            EXPECT_EQ(form.lbSpeedNote->text(), "The bus answers at 9600 baud; the converter was left at 9600 baud");
            EXPECT_THAT(form.lbConverter->text().toStdString(), ::testing::EndsWith("9600 baud"));
        } else {
            // The third write puts the converter's own speed back, and the caption follows what
            // was last written.
            EXPECT_THAT(host.speedsWritten, ElementsAre(4800u, 9600u, 19200u));
            EXPECT_EQ(form.lbSpeedNote->text(), "The bus answers at 9600 baud; the converter is back at 19200 baud");
            EXPECT_THAT(form.lbConverter->text().toStdString(), ::testing::EndsWith("19200 baud"));
        }
        EXPECT_EQ(form.lbStatus->text(), "Ready");
    }
}

TEST_F(BusCheckWindowTest, TheSpeedFinderStartsOnlyWithSpeedsAndTheUsersConsent) {
    const auto window = Open(2);
    auto& form = window->Form();
    // One bad entry refuses the whole list, even when others in it are valid. 299 and 4000001 lie
    // one outside the limits of 300 and 4000000, and "1200,,2400" has an empty entry.
    for (const char* typed : {"1200,abc", "", "1200,,2400", "299", "4000001"}) {
        SCOPED_TRACE(typed);
        form.edSpeeds->setText(typed);
        form.btSpeedStart->click();
        EXPECT_EQ(form.lbSpeedNote->text(), "Type speeds of 300 to 4000000 separated by commas (e.g. 1200,2400,9600)");
        // The list is checked before the question, so the user is not asked to agree to something
        // that cannot start.
        EXPECT_THAT(messages->shown, IsEmpty());
    }
    form.edSpeeds->setText("4800");
    messages->answer = ports::kMsgNo;
    form.btSpeedStart->click();
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(window->Running(), Task::kNone);
    // Refusing the question leaves the converter as it was: no speed was written and the bus was
    // not opened.
    EXPECT_THAT(host.speedsWritten, IsEmpty());
    EXPECT_EQ(bus.Connections(), 0);
}

TEST_F(BusCheckWindowTest, AWriteThatFailsIsSaidAndTheOwnSpeedWrittenBack) {
    bus.converterBaud = 19200;
    host.reading.port.baud = 19200;
    // The host turns down the write of 4800, the first speed to be tried: the converter's own
    // 19200 is not in the list, so this time it gets no row.
    host.refusedSpeed = 4800;
    const auto window = Open(2);
    auto& form = window->Form();
    form.edLastSlave->setValue(3);
    form.edSpeeds->setText("4800,9600");
    form.btSpeedStart->click();
    WaitIdle(*window);
    // The refused write is recorded too. It ends the search, so 9600 is not tried, and 19200 is
    // still written back even though the change failed.
    EXPECT_THAT(host.speedsWritten, ElementsAre(4800u, 19200u));
    EXPECT_THAT(
        Rows(*form.sgSpeeds),
        ElementsAre(ElementsAre("4800", "0", "0", "0",
                                "The speed 4800 could not be set: the converter refused to store the settings")));
    EXPECT_EQ(form.lbSpeedNote->text(),
              "No speed tried made a slave answer; the converter is back at 19200 baud\n"
              "The speed 4800 could not be set: the converter refused to store the settings");
}

// The main window over the same host: the grid's context menu and Ctrl+B
// open the bus check of the selected converter, after its password.
constexpr std::uint32_t kPc = 0x0A4D0101;  // 10.77.1.1

// The reply is a lead byte followed by elements of type, length and value: a MAC of six bytes, a
// password flag of one and the firmware text. The text's length goes into a single byte, so it
// must stay under 256 characters. With 0x11 as macLast the MAC is that of Converter(2). There is
// no element for a name.
BusBytes DiscoveryReply(std::uint8_t macLast, bool password, const std::string& firmware) {
    BusBytes r = {discovery::kLeadSecondGeneration,
                  discovery::kElementMac,
                  6,
                  0x00,
                  0x1A,
                  0x2B,
                  0x02,
                  0x00,
                  macLast,
                  discovery::kElementPassword,
                  1,
                  static_cast<std::uint8_t>(password),
                  discovery::kElementFirmware,
                  static_cast<std::uint8_t>(firmware.size())};
    r.insert(r.end(), firmware.begin(), firmware.end());
    r.push_back(0x55);
    return r;
}

// This builds on the bus check fixture for its slaves and host, so a check opened from the main
// window reaches the same fake bus. The PC's address is set before the window is made.
struct MainWindowBusCheck : BusCheckWindowTest {
    MainWindowBusCheck() {
        sockets.addresses = std::vector<std::uint32_t>{kPc};
        MakeWindow();
    }

    // The main window (and its progress window) in the run's language.
    void MakeWindow() {
        // The old window goes first because it was given a reference to the progress window that
        // the next line replaces.
        window.reset();
        progress = std::make_unique<TProgresso>(*dm);
        window = std::make_unique<TfrmUserInterface>(
            MainWindowServices{*dm, *progress, sockets, fakeClock, {}, nullptr, nullptr, &host});
        // The hook itself just counts and queues a call, which runs once the check window is in an
        // event loop. Passing the window as the timer's context drops the call if the window is
        // destroyed first.
        window->onBusCheckWindow = [this](TfrmBusCheck& check) {
            ++opened;
            // Looked at once its settings are read, then closed.
            QTimer::singleShot(0, &check, [this, &check] {
                WaitIdle(check);
                // The caption is copied out because the tests look at it after the check window
                // has been closed.
                shownConverter = check.Form().lbConverter->text().toStdString();
                check.close();
            });
        };
    }

    // A search that lists one converter, selected.
    void ListOne(bool password, const std::string& firmware = "NXR-730 2.10") {
        sockets.Deliver(kPc, {0x0A4D010B, 5000}, DiscoveryReply(0x11, password, firmware));
        window->BroadButtonClick();
        window->StringGridSelectCell(0, 1);
    }

    // The sockets take the clock's address, so the clock comes first. The progress window stands
    // before the main window so that it is destroyed after it.
    fakes::FakeClock fakeClock;
    fakes::FakeSocketApi sockets{&fakeClock};
    std::unique_ptr<TProgresso> progress;
    std::unique_ptr<TfrmUserInterface> window;
    int opened = 0;
    std::string shownConverter;
};

TEST_F(MainWindowBusCheck, TheGridsContextMenuOffersTheBusCheckInTheRunsLanguage) {
    for (const auto& [language, item] :
         std::vector<std::pair<int, std::string>>{{lang::kPortuguese, "Verificar barramento…"},
                                                  {lang::kEnglish, "Bus check…"},
                                                  {lang::kSpanish, "Verificar bus…"},
                                                  {lang::kFrench, "Vérifier le bus…"}}) {
        SCOPED_TRACE(language);
        // The main window goes before the progress window it refers to, and both go before the
        // language changes, so that the new ones take their texts from the new language.
        window.reset();
        progress.reset();
        UseLanguage(language);
        MakeWindow();
        window->show();
        ListOne(false);
        QTableWidget& grid = *window->Form().StringGrid;
        std::vector<std::string> offered;
        std::string shortcut;
        // The timer is set before the menu is asked for, as the open menu holds up the test until
        // it closes. The call reads the entries and then closes the menu, which lets sendEvent
        // return.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (const QAction* action : menu->actions()) {
                offered.push_back(action->text().toStdString());
                // Each entry overwrites the shortcut, which is enough because the menu is expected
                // to hold exactly one.
                shortcut = action->shortcut().toString().toStdString();
            }
            menu->close();
        });
        const QPoint cell = grid.visualRect(grid.model()->index(0, 2)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell, grid.viewport()->mapToGlobal(cell));
        QApplication::sendEvent(grid.viewport(), &event);
        EXPECT_THAT(offered, ElementsAre(item));
        EXPECT_EQ(shortcut, "Ctrl+B");
    }
}

TEST_F(MainWindowBusCheck, CtrlBOpensTheBusCheckOfTheSelectedConverterAfterItsPassword) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    // With nothing selected the shortcut must not open a window.
    EXPECT_EQ(opened, 0);  // nothing listed yet

    ListOne(true);
    window->activateWindow();  // the search's progress window may have taken it
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Arranged before the key press, since the login window holds up the code that opened it. The
    // cast relies on the login being the next modal window.
    WhenModal([](QWidget& modal) {
        auto& form = static_cast<TfrmLogin&>(modal).Form();
        QTest::keyClicks(form.PasswordEdit, "segredo");
        form.Button->click();
    });
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    // The key press returns after the check window has read its settings and been closed by the
    // fixture's hook, so the results can be checked without waiting.
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].mac, "00:1A:2B:02:00:11");
    EXPECT_EQ(host.asked[0].password, "segredo");
    // The two spaces are right: the discovery reply carries no name, so the name between them is
    // empty.
    EXPECT_EQ(shownConverter, "Converter  (00:1A:2B:02:00:11) at 10.77.1.11: operation port 4001, 9600 baud");

    // A password cancelled: no window.
    WhenModal([](QWidget& modal) { static_cast<TfrmLogin&>(modal).Form().Button1->click(); });
    // Called directly, without the shortcut. The count stays at one because cancelling the login
    // ends the opening before a check window exists.
    window->BusCheckClick();
    EXPECT_EQ(opened, 1);
}

TEST_F(MainWindowBusCheck, ModelsThatCannotBeConfiguredHaveNoBusCheck) {
    // The firmware text of the reply decides this: with "WiFi 2.13" the user gets a message in
    // place of the window, and no password is asked for because the reply sets no password flag.
    ListOne(false, "WiFi 2.13");
    window->BusCheckClick();
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text,
              "This converter can not be configured through Corvane. Refer to the manual for more information.");
}

TEST_F(MainWindowBusCheck, WithoutAHostTheGridOffersNoBusCheck) {
    // The host is the last of the services and is left out here, so it is null. The grid then
    // keeps its default menu policy, and without the action there is no Ctrl+B either.
    TfrmUserInterface plain(MainWindowServices{*dm, *progress, sockets, fakeClock, {}, nullptr});
    EXPECT_EQ(plain.Form().StringGrid->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(plain.findChild<QAction*>("acBusCheck"), nullptr);
}

}  // namespace
}  // namespace corvane::ui
