/*
 * Shows a dialog that scans a converter's serial bus, sends single frames and searches for the bus
 * speed. The first show reads the converter's data port, and scans, sends and searches are refused
 * until that has succeeded. Each of these jobs runs through Start on one worker thread, one at a
 * time, and hands its results to the window's thread through Post, so widgets are touched there
 * alone. The atomic stop_ carries a Stop or a close to the worker, while task_ and port_ belong to
 * the window's thread and decide which controls are enabled. A close during a job is put off until
 * WorkerEnded.
 */
#include "ui/bus_check_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>
#include <utility>

#include "app/data_module.h"
#include "app/title_bar.h"
#include "bus/modbus_rtu.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "ports/message_box.h"
#include "ui_bus_check_window.h"

namespace corvane::ui {
namespace {

// The read-only requests of a scan, as the function list offers them.
struct Function {
    std::uint8_t code;
    // Key of the translated name; the code itself travels as the combo box item's data.
    const char* key;
};
constexpr Function kFunctions[] = {
    {bus::kReadHoldingRegisters, "FUNCTION_3"},
    {bus::kReadInputRegisters, "FUNCTION_4"},
    {bus::kReportServerId, "FUNCTION_17"},
    {bus::kEncapsulatedInterface, "FUNCTION_43"},
};

// The serial speeds the speed finder takes, as the command line takes them.
constexpr unsigned long kLowestSpeed = 300;
constexpr unsigned long kHighestSpeed = 4000000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "1, 2, 17".
QString SlaveList(const std::vector<std::uint8_t>& slaves) {
    QStringList numbers;
    for (const std::uint8_t slave : slaves) numbers << QString::number(slave);
    return numbers.join(QStringLiteral(", "));
}

// Milliseconds as seconds with three decimals: "1.250".
QString Seconds(std::uint32_t ms) {
    // The remainder is padded with zeros to three digits, so 7 ms reads "0.007" and 25012 ms reads
    // "25.012".
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// An exception counts as speaking: the slave refused the request, but its reply shows that one is
// there at that address.
bool Spoke(const bus::SlaveResult& slave) {
    return slave.state == bus::SlaveState::kAnswered || slave.state == bus::SlaveState::kException;
}

// What a slave's reply said: its registers, its server id or its
// identification texts; the bytes of a garbled reply.
QString SaidText(const bus::SlaveResult& slave) {
    // A garbled reply has no decoded content to show, so its raw bytes are given in hex. A silent
    // slave or an exception leaves the cell empty, as the state column tells it all.
    if (slave.state == bus::SlaveState::kGarbled) return Q(bus::HexText(slave.bytes));
    if (slave.state != bus::SlaveState::kAnswered) return {};
    const bus::Reply& reply = slave.reply;
    QStringList said;
    for (const std::uint16_t value : reply.registers) said << QString::number(value);
    // The first kind of content present wins: registers, then the server id, then the
    // identification objects. With none of them the result is an empty string.
    if (!said.isEmpty()) return said.join(' ');
    if (!reply.serverId.empty()) return Q(bus::PrintableText(reply.serverId));
    for (const auto& [id, text] : reply.objects) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        said << Q(bus::PrintableText(bytes));
    }
    return said.join(QStringLiteral(" / "));
}

// The speeds typed ("1200,2400, 9600"), or nothing when one is no serial speed.
std::optional<std::vector<std::uint32_t>> ParseSpeeds(const QString& text) {
    std::vector<std::uint32_t> speeds;
    for (const QString& item : text.split(',')) {
        // An empty item is no number, so an empty field or a trailing comma ("9600,") rejects the
        // whole list instead of being skipped. The upper limit also keeps the value within 32 bits
        // for the cast below.
        bool number = false;
        const unsigned long value = item.trimmed().toULong(&number);
        if (!number || value < kLowestSpeed || value > kHighestSpeed) return std::nullopt;
        speeds.push_back(static_cast<std::uint32_t>(value));
    }
    return speeds;
}

// The tooltip repeats the text so that a cell cut short can still be read in full. The caller must
// put the item into a table, which then owns it.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setToolTip(text);
    return item;
}

// `rightAligned` is a count of leading columns, not a column index: with 4, columns 0 to 3 are
// aligned right and the rest left.
void AppendRow(QTableWidget& table, const QStringList& cells, int rightAligned) {
    const int row = table.rowCount();
    table.insertRow(row);
    for (int column = 0; column < cells.size(); ++column) {
        const Qt::Alignment alignment =
            column < rightAligned ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
        table.setItem(row, column, Cell(cells[column], alignment));
    }
}

// Each column as wide as its header and cells need, the last one taking
// what is left; rows as high as their wrapped cells.
void FitTable(QTableWidget& table, int fittedColumns) {
    // `fittedColumns` counts the leading columns sized to their contents; the columns from that
    // index on share the remaining width.
    QHeaderView& header = *table.horizontalHeader();
    for (int column = 0; column < fittedColumns; ++column) {
        header.setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    for (int column = fittedColumns; column < table.columnCount(); ++column) {
        header.setSectionResizeMode(column, QHeaderView::Stretch);
    }
    table.setWordWrap(true);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The host's speed writer, telling the window of each speed it sets and of
// the probe that follows it (the converter's own speed is written only to
// set it back at the end, and no probe follows), and keeping what its last
// failure said.
class TellingWriter final : public bus::SpeedWriter {
public:
    using Tell = std::function<void(const char* key, std::uint32_t baud)>;
    // Keeps only a reference to the writer, which must therefore outlive this object.
    TellingWriter(bus::SpeedWriter& writer, std::uint32_t original, Tell tell)
        : writer_(writer), original_(original), tell_(std::move(tell)) {}
    bool SetSpeed(std::uint32_t baud, bus::DataPort& port, std::string& error) override {
        // Told before the write, which may block for as long as the converter takes to restart, so
        // that the window names the speed during the wait.
        tell_("SETTING_SPEED", baud);
        const bool set = writer_.SetSpeed(baud, port, error);
        // A later success does not clear the text, so it is meaningful only together with a
        // failure reported by the search.
        if (!set) lastError = error;
        if (set && baud != original_) tell_("PROBING_SPEED", baud);
        return set;
    }
    // Used on the worker thread; what goes to the window is a copy taken when the call is posted.
    std::string lastError;

private:
    bus::SpeedWriter& writer_;
    std::uint32_t original_;
    Tell tell_;
};

}  // namespace

TfrmBusCheck::TfrmBusCheck(app::TdmGlobal& dm, BusCheckHost& host, const discovery::TEthernetItem& converter,
                           std::string password, QWidget* parent)
    : QDialog(parent, Qt::Dialog),
      dm_(dm),
      host_(host),
      converter_(converter),
      password_(std::move(password)),
      form_(std::make_unique<Ui::frmBusCheck>()),
      translations_(lang::BusCheckWindowTexts(), dm.LanguageNumber()) {
    // Creates the widgets, so it has to come before anything that goes through form_, including
    // the translation and scaling of the window.
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kSystemMenu | app::kMaximise);
    dm_.ScaleForm(*this);
    lang::TranslateForm(translations_, *this);
    setWindowTitle(Text("FRM_CAPTION"));

    // The function code is stored as the item's data; UpdateControls and ScanOptionsOfForm read it
    // back from there, so the order of the list can change freely.
    for (const Function& function : kFunctions) form_->cbFunction->addItem(Text(function.key), function.code);
    form_->sgSlaves->setHorizontalHeaderLabels(
        {Text("SLAVE_COLUMN"), Text("STATE_COLUMN"), Text("LATENCY_COLUMN"), Text("SAID_COLUMN")});
    form_->sgLog->setHorizontalHeaderLabels(
        {Text("TIME_COLUMN"), Text("DIRECTION_COLUMN"), Text("HEX_COLUMN"), Text("TEXT_COLUMN")});
    form_->sgSpeeds->setHorizontalHeaderLabels({Text("SPEED_COLUMN"), Text("ANSWERED_COLUMN"), Text("GARBLED_COLUMN"),
                                                Text("SILENT_COLUMN"), Text("SLAVES_COLUMN")});
    FitTable(*form_->sgSlaves, 3);
    FitTable(*form_->sgLog, 2);
    FitTable(*form_->sgSpeeds, 4);
    // The log's two views of the bytes share its room as their texts do:
    // three characters of hex to one of text.
    form_->sgLog->horizontalHeader()->setStretchLastSection(false);
    // The text column gets its width from FitLogColumns, which a stretched section would not
    // allow. The hex column before it still stretches and takes up what remains.
    form_->sgLog->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    // The viewport is watched rather than the table, because its width is the room the columns
    // really have: it also changes when a scroll bar appears.
    form_->sgLog->viewport()->installEventFilter(this);

    QStringList speeds;
    for (const std::uint32_t speed : bus::CommonSpeeds()) speeds << QString::number(speed);
    form_->edSpeeds->setText(speeds.join(','));
    // First-generation converters get no speed finder: the note says so here, UpdateControls
    // disables its controls and SpeedStartClick refuses to run.
    if (converter_.FirmwareGeneration() == 1) form_->lbSpeedNote->setText(Text("FIXED_SPEED"));

    connect(form_->btScanStart, &QPushButton::clicked, this, [this] { ScanStartClick(); });
    connect(form_->btScanStop, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(form_->btSend, &QPushButton::clicked, this, [this] { SendClick(); });
    connect(form_->edSend, &QLineEdit::returnPressed, this, [this] { SendClick(); });
    connect(form_->btSpeedStart, &QPushButton::clicked, this, [this] { SpeedStartClick(); });
    connect(form_->btSpeedStop, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(form_->btClose, &QPushButton::clicked, this, &QWidget::close);
    connect(form_->cbFunction, &QComboBox::currentIndexChanged, this, [this](int) { UpdateControls(); });

    ShowConverter();
    UpdateControls();
}

// The worker ends before anything it uses goes: a speed search that was
// stopped still writes the converter's own speed back.
TfrmBusCheck::~TfrmBusCheck() {
    // Set before the join, so that a running check is asked to end instead of being waited for
    // through all its remaining slaves or speeds.
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
}

QString TfrmBusCheck::Text(const char* key) const { return Q(translations_.GetText(key)); }

// Runs `work` on a fresh worker thread. Call it on the window's thread and only with no task
// running: the join would otherwise block the window until the running job was over.
void TfrmBusCheck::Start(Task task, std::function<void()> work) {
    if (worker_.joinable()) worker_.join();  // the last one has posted its end already
    // Cleared before the thread exists, or a Stop meant for the previous task would cancel this
    // one at once.
    stop_.store(false);
    task_ = task;
    UpdateControls();
    worker_ = std::thread([this, work = std::move(work)] {
        work();
        // Posted after everything `work` has posted. Queued calls to one object run in order, so
        // the results are shown before the task counts as ended.
        Post([this] { WorkerEnded(); });
    });
}

// A call queued to the window's thread. The window outlives its worker, and
// calls still queued when it is destroyed are dropped with it.
void TfrmBusCheck::Post(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void TfrmBusCheck::WorkerEnded() {
    // Posting this call was the thread's last act, so the join hardly waits.
    if (worker_.joinable()) worker_.join();
    // Has to precede the close below, since closeEvent refuses to close while a task is set.
    task_ = Task::kNone;
    UpdateControls();
    emit TaskEnded();
    if (closeWhenDone_) close();
}

// Derives the state of the controls afresh from the running task, the known port, the firmware
// generation and the chosen function. Call it after any of these changes; it keeps no state of its
// own.
void TfrmBusCheck::UpdateControls() {
    const bool idle = task_ == Task::kNone;
    const bool usable = idle && port_.has_value();
    const bool speeds = converter_.FirmwareGeneration() != 1;
    const std::uint8_t function = static_cast<std::uint8_t>(form_->cbFunction->currentData().toUInt());
    // The register address and count apply to these two functions alone, so their fields are
    // disabled for the others.
    const bool registers = function == bus::kReadHoldingRegisters || function == bus::kReadInputRegisters;
    for (QWidget* field : {static_cast<QWidget*>(form_->edFirstSlave), static_cast<QWidget*>(form_->edLastSlave),
                           static_cast<QWidget*>(form_->cbFunction), static_cast<QWidget*>(form_->edTimeout)}) {
        field->setEnabled(idle);
    }
    form_->edRegister->setEnabled(idle && registers);
    form_->edCount->setEnabled(idle && registers);
    form_->btScanStart->setEnabled(usable);
    // Each Stop button follows its own task. Reading the port and sending have none; they can
    // still be cancelled by closing the window.
    form_->btScanStop->setEnabled(task_ == Task::kScan);
    form_->btSend->setEnabled(usable);
    form_->edSpeeds->setEnabled(idle && speeds);
    form_->cbKeepSpeed->setEnabled(idle && speeds);
    form_->lbSpeeds->setEnabled(speeds);
    form_->btSpeedStart->setEnabled(usable && speeds);
    form_->btSpeedStop->setEnabled(task_ == Task::kSpeed);
}

void TfrmBusCheck::SetStatus(const QString& text) { form_->lbStatus->setText(text); }

// "Converter Boiler room (00:1A:2B:01:00:10) at 10.77.1.10: operation port
// 4001, 9600 baud", the data port once it is known.
void TfrmBusCheck::ShowConverter() {
    // The three values go into one arg call, which replaces all markers in a single pass. In
    // chained calls, a device name containing "%2" would be taken for a marker.
    QString text = Text("CONVERTER").arg(Q(converter_.DeviceName), Q(converter_.MacAddress), Q(converter_.IpAddress));
    if (port_) text += Text("DATA_PORT").arg(QString::number(port_->port), QString::number(port_->baud));
    form_->lbConverter->setText(text);
}

bool TfrmBusCheck::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the resize: the event still goes on to the base class, so the table handles it
    // as usual.
    if (watched == form_->sgLog->viewport() && event->type() == QEvent::Resize) FitLogColumns();
    return QDialog::eventFilter(watched, event);
}

void TfrmBusCheck::FitLogColumns() {
    QTableWidget& log = *form_->sgLog;
    const QHeaderView& header = *log.horizontalHeader();
    const int room = log.viewport()->width() - header.sectionSize(0) - header.sectionSize(1);
    // A quarter of the room goes to the text column, but never less than its header needs. With a
    // viewport of 800 and first columns of 60 and 70, 670 is left: 167 for the text and 503 for
    // the hex.
    const int text = std::max(room / 4, header.sectionSizeHint(3));
    if (header.sectionSize(3) != text) log.setColumnWidth(3, text);
}

void TfrmBusCheck::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the settings are read on the first show only.
    if (!read_) {
        read_ = true;
        ReadPort();
    }
}

void TfrmBusCheck::CloseWhenDone() {
    stop_.store(true);
    // WorkerEnded looks at this flag and closes the window once the worker has been joined.
    closeWhenDone_ = true;
    SetStatus(Text("STOPPING"));
}

void TfrmBusCheck::closeEvent(QCloseEvent* event) {
    if (task_ != Task::kNone) {
        CloseWhenDone();
        // Keeps the window open for now; the close is repeated when the task has ended.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc (and the end of the modal show) while the worker runs: as a close.
void TfrmBusCheck::done(int result) {
    // The base call would hide the dialog and end a modal show while the worker still uses the
    // window.
    if (task_ != Task::kNone) {
        CloseWhenDone();
        return;
    }
    QDialog::done(result);
}

void TfrmBusCheck::StopClick() {
    if (task_ == Task::kNone) return;
    // Only asks: the controls stay as they are until the worker notices the flag and WorkerEnded
    // runs.
    stop_.store(true);
    SetStatus(Text("STOPPING"));
}

// Where the bus is: read from the converter's settings on the worker.
void TfrmBusCheck::ReadPort() {
    SetStatus(Text("READING"));
    Start(Task::kReading, [this] {
        // Runs on the worker, so it touches no widget. The reading is then copied into the queued
        // call, because this local is gone by the time the window handles it.
        const BusPortReading reading = host_.ReadDataPort(converter_, password_);
        Post([this, reading] { PortRead(reading); });
    });
}

// Each early return leaves port_ empty, which keeps the start and send buttons disabled and the
// reason on the status line. On success the buttons are enabled by WorkerEnded, which is queued
// right behind this call.
void TfrmBusCheck::PortRead(const BusPortReading& reading) {
    if (!reading.error.empty()) {
        SetStatus(Text("READ_FAILED").arg(Q(reading.error)));
        return;
    }
    // The settings were read, but a connection from this computer would be turned away by the
    // filter, so the port is not offered for use.
    if (reading.excluded) {
        SetStatus(
            Text("IP_FILTER").arg(Q(reading.excluded->start), Q(reading.excluded->end), Q(reading.excluded->local)));
        return;
    }
    if (reading.port.port < 1 || reading.port.port > 65535) {
        SetStatus(Text("NO_DATA_PORT").arg(reading.port.port));
        return;
    }
    port_ = reading.port;
    ShowConverter();
    SetStatus(Text("READY"));
}

bus::ScanOptions TfrmBusCheck::ScanOptionsOfForm() const {
    bus::ScanOptions options;
    const int first = form_->edFirstSlave->value();
    const int last = form_->edLastSlave->value();
    // The bounds may be given in either order: 10 to 5 asks slaves 5 to 10. The counter is an int,
    // so it cannot wrap round at 255 as a byte would.
    for (int slave = std::min(first, last); slave <= std::max(first, last); ++slave) {
        options.slaves.push_back(static_cast<std::uint8_t>(slave));
    }
    options.request.function = static_cast<std::uint8_t>(form_->cbFunction->currentData().toUInt());
    options.request.address = static_cast<std::uint16_t>(form_->edRegister->value());
    options.request.count = static_cast<std::uint16_t>(form_->edCount->value());
    options.timeoutMs = form_->edTimeout->value();
    return options;
}

// Start: the first scan of the window asks whether a second master may go
// on the bus; then every slave of the range is asked in turn.
void TfrmBusCheck::ScanStartClick() {
    if (task_ != Task::kNone || !port_) return;
    // Asked until the first Yes and then not again for this window; a No leaves the flag unset, so
    // the next start asks once more.
    if (!scanConfirmed_) {
        if (dm_.MsgBox(translations_.GetText("CONFIRM_SCAN"), windowTitle().toStdString(), ports::MsgKind::Confirmation,
                       ports::kMsgYes | ports::kMsgNo, 0) != ports::kMsgYes) {
            return;
        }
        scanConfirmed_ = true;
    }
    const bus::ScanOptions options = ScanOptionsOfForm();
    form_->sgSlaves->setRowCount(0);
    form_->lbSummary->clear();
    // One step for each slave asked; AddSlaveRow advances the bar with each row. A stopped scan
    // therefore leaves it short of the end.
    form_->pbScan->setRange(0, static_cast<int>(options.slaves.size()));
    form_->pbScan->setValue(0);
    SetStatus(Text("SCANNING"));
    // The worker gets copies of the port and the options, so it reads neither port_ nor the form
    // while the window's thread may be using them.
    const bus::DataPort port = *port_;
    Start(Task::kScan, [this, port, options] {
        bus::BusLink link = host_.MakeLink([this] { return stop_.load(); });
        // The callback runs on the worker as each slave is done; posting a copy fills the table
        // during the scan rather than at its end.
        const bus::ScanResult result = bus::Scan(link, port, options, [this](const bus::SlaveResult& slave) {
            Post([this, slave] { AddSlaveRow(slave); });
        });
        Post([this, result] { ScanEnded(result); });
    });
}

void TfrmBusCheck::AddSlaveRow(const bus::SlaveResult& slave) {
    QString state;
    switch (slave.state) {
        case bus::SlaveState::kAnswered:
            state = Text("ANSWERED");
            break;
        case bus::SlaveState::kException:
            // The exception code is optional in the reply, so 0 stands in when there is none.
            state = Text("EXCEPTION").arg(slave.reply.exception ? int{*slave.reply.exception} : 0);
            break;
        case bus::SlaveState::kSilent:
            state = Text("SILENT");
            break;
        case bus::SlaveState::kGarbled:
            state = Text("GARBLED");
            break;
    }
    // A silent slave has no reply to time, so its latency cell stays empty.
    const QString latency = slave.state == bus::SlaveState::kSilent ? QString() : QString::number(slave.latencyMs);
    AppendRow(*form_->sgSlaves, {QString::number(slave.slave), state, latency, SaidText(slave)}, 1);
    // AppendRow aligns leading columns only, here the slave number. The latency is the third
    // column, behind the left-aligned state, and so is aligned separately.
    if (QTableWidgetItem* number = form_->sgSlaves->item(form_->sgSlaves->rowCount() - 1, 2)) {
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    form_->pbScan->setValue(form_->pbScan->value() + 1);
}

// The summary line: what the command line says in English, in the run's
// language ("3 slaves answered: 1, 2, 17; 4 garbled replies: check the baud
// rate and the wiring (...) (247 asked in 25.012 s)").
void TfrmBusCheck::ScanEnded(const bus::ScanResult& scan) {
    std::vector<std::uint8_t> answered;
    std::vector<std::uint8_t> exceptions;
    std::size_t garbled = 0;
    for (const bus::SlaveResult& slave : scan.slaves) {
        // A slave that replied with an exception goes into both lists. If 1 and 2 answer and 17
        // sends an exception, the summary counts three slaves, "1, 2, 17", and then names 17 again
        // as the one with the exception.
        if (Spoke(slave)) answered.push_back(slave.slave);
        if (slave.state == bus::SlaveState::kException) exceptions.push_back(slave.slave);
        if (slave.state == bus::SlaveState::kGarbled) ++garbled;
    }
    QString summary;
    if (answered.empty()) {
        summary = Text("NONE_ANSWERED").arg(scan.slaves.size());
    } else if (answered.size() == 1) {
        summary = Text("ONE_ANSWERED").arg(SlaveList(answered));
    } else {
        summary = Text("MANY_ANSWERED").arg(QString::number(answered.size()), SlaveList(answered));
    }
    if (!exceptions.empty()) summary += Text("WITH_EXCEPTION").arg(SlaveList(exceptions));
    if (garbled != 0) {
        summary += garbled == 1 ? Text("ONE_GARBLED") : Text("MANY_GARBLED").arg(garbled);
        // Added only when garbled replies are mixed with good ones.
        if (!answered.empty()) summary += Text("AND_WIRING");
    }
    if (scan.lateBytes != 0) summary += Text("LATE_BYTES").arg(scan.lateBytes);
    summary += Text("ASKED_IN").arg(QString::number(scan.slaves.size()), Seconds(scan.elapsedMs));
    if (scan.interrupted) summary += Text("INTERRUPTED");
    form_->lbSummary->setText(summary);
    // port_ holds a value here: a scan starts only with one, and nothing resets it afterwards.
    SetStatus(scan.failure.empty() ? Text("READY") : FailureText(scan.failure, *port_, {}));
}

QString TfrmBusCheck::FailureText(const bus::CheckFailure& failure, const bus::DataPort& port,
                                  const std::string& writeError) const {
    // Connection failures name the address and port, while the two write failures name the speed
    // and the writer's own text. The port is a parameter because a speed search reports speeds
    // other than the one in port_. An unknown code falls through to the failure's own message.
    const QString where = Q(port.ip) + ':' + QString::number(port.port);
    if (failure.code == "refused") return Text("FAILED_REFUSED").arg(where);
    if (failure.code == "timed_out") return Text("FAILED_TIMED_OUT").arg(where);
    if (failure.code == "closed_at_once") return Text("FAILED_CLOSED_AT_ONCE");
    if (failure.code == "dropped") return Text("FAILED_DROPPED");
    if (failure.code == "write_failed") return Text("WRITE_FAILED").arg(QString::number(port.baud), Q(writeError));
    if (failure.code == "restore_failed") return Text("RESTORE_FAILED").arg(QString::number(port.baud), Q(writeError));
    return Text("FAILED_OTHER").arg(where, Q(failure.message));
}

// Send: the bytes typed (pairs of hex digits, or the text itself), with
// their CRC when asked, and what comes back within the wait.
void TfrmBusCheck::SendClick() {
    // UpdateControls disables the button but not the input line, so Return can still get here
    // while a task runs or before the port is known.
    if (task_ != Task::kNone || !port_) return;
    std::vector<std::uint8_t> bytes;
    if (form_->rbHex->isChecked()) {
        std::string error;
        const auto parsed = bus::ParseHexBytes(form_->edSend->text().toStdString(), error);
        if (!parsed) {
            form_->lbFrame->setText(Text("BAD_HEX"));
            return;
        }
        bytes = *parsed;
    } else {
        // Text goes out as UTF-8, so a character outside ASCII takes more than one byte: "é" is
        // sent as C3 A9.
        const QByteArray text = form_->edSend->text().toUtf8();
        bytes.assign(text.begin(), text.end());
    }
    // Tested before the CRC is appended, so that an empty field is reported instead of being
    // turned into a frame.
    if (bytes.empty()) {
        form_->lbFrame->setText(Text("NOTHING_TO_SEND"));
        return;
    }
    if (form_->cbAppendCrc->isChecked()) bytes = bus::WithCrc(std::move(bytes));
    const int waitMs = form_->edWait->value();
    form_->lbFrame->clear();
    SetStatus(Text("SENDING"));
    const bus::DataPort port = *port_;
    Start(Task::kSend, [this, port, bytes, waitMs] {
        bus::BusLink link = host_.MakeLink([this] { return stop_.load(); });
        const bus::ExchangeResult result = bus::Exchange(link, port, bytes, waitMs);
        // The bytes sent go along with the result: ExchangeEnded logs them and judges the reply by
        // them, whatever the input line holds by then.
        Post([this, bytes, waitMs, result] { ExchangeEnded(bytes, waitMs, result); });
    });
}

// `direction` is a translation key, "SENT" or "RECEIVED", not the text shown.
void TfrmBusCheck::AddLogRow(const char* direction, std::uint32_t atMs, const std::vector<std::uint8_t>& bytes) {
    QTableWidget& log = *form_->sgLog;
    AppendRow(log, {Seconds(atMs), Text(direction), Q(bus::HexText(bytes)), Q(bus::PrintableText(bytes))}, 1);
    log.resizeRowToContents(log.rowCount() - 1);
    log.scrollToBottom();
}

// The log gets the bytes sent and each chunk that came back, with its time
// from the send; the line below says whether what came back is Modbus.
void TfrmBusCheck::ExchangeEnded(const std::vector<std::uint8_t>& sent, int waitMs, const bus::ExchangeResult& result) {
    // The bytes went out unless no connection was made (or the window was
    // closed before anything came back).
    const bool connected = result.failure.code != "refused" && result.failure.code != "timed_out" &&
                           result.failure.code != "failed" && !(result.interrupted && result.chunks.empty());
    // The send is the zero point of the log's times; the chunks below carry their time since then.
    if (connected) AddLogRow("SENT", 0, sent);
    std::vector<std::uint8_t> received;
    for (const bus::Chunk& chunk : result.chunks) {
        AddLogRow("RECEIVED", chunk.atMs, chunk.bytes);
        // The chunks are logged one by one but judged together, since a frame may arrive in
        // several pieces and its CRC covers the whole.
        received.insert(received.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    QString frame;
    if (received.empty()) {
        // Without a connection the line stays empty, and the status line gives the failure
        // instead.
        if (connected) frame = Text("NOTHING_BACK").arg(waitMs);
    } else if (bus::CrcValid(sent)) {
        // Modbus was sent: is what came back its reply?
        if (result.reply) {
            const bus::Reply& reply = *result.reply;
            frame = Text("VALID_REPLY").arg(QString::number(reply.slave), QString::number(reply.function));
            if (reply.exception) {
                frame += Text("REPLY_EXCEPTION").arg(int{*reply.exception});
            } else if (!reply.registers.empty()) {
                QStringList values;
                for (const std::uint16_t value : reply.registers) values << QString::number(value);
                frame += Text("REPLY_REGISTERS").arg(values.join(' '));
            }
        } else {
            frame = Text("INVALID_REPLY");
        }
    } else {
        // What was sent was not a valid Modbus frame, so there is no request to match a reply
        // against; only the CRC of the bytes received is checked.
        frame = bus::CrcValid(received) ? Text("VALID_FRAME") : Text("INVALID_FRAME");
    }
    form_->lbFrame->setText(frame);
    SetStatus(result.failure.empty() ? Text("READY") : FailureText(result.failure, *port_, {}));
}

// Start of the speed finder: the speeds typed, the user's consent to a
// converter rewritten and restarted for each and to a second master on the
// bus; then each speed in turn, asking the scan's slaves.
void TfrmBusCheck::SpeedStartClick() {
    // Repeats the conditions under which UpdateControls enables the button, so the job cannot
    // start without a port or on a converter of fixed speed.
    if (task_ != Task::kNone || !port_ || converter_.FirmwareGeneration() == 1) return;
    // The speeds are checked before the question, so the user is not asked to consent to a search
    // that cannot start.
    const auto speeds = ParseSpeeds(form_->edSpeeds->text());
    if (!speeds) {
        form_->lbSpeedNote->setText(Text("BAD_SPEEDS"));
        return;
    }
    if (dm_.MsgBox(translations_.GetText("CONFIRM_SPEED"), windowTitle().toStdString(), ports::MsgKind::Confirmation,
                   ports::kMsgYes | ports::kMsgNo, 0) != ports::kMsgYes) {
        return;
    }
    bus::SpeedOptions options;
    options.speeds = *speeds;
    // The probe at each speed uses the scan's own fields: slave range, function, registers and
    // timeout.
    options.probe = ScanOptionsOfForm();
    options.keep = form_->cbKeepSpeed->isChecked();
    form_->sgSpeeds->setRowCount(0);
    form_->lbSpeedNote->clear();
    const bus::DataPort port = *port_;
    Start(Task::kSpeed, [this, port, options] {
        // Made on the worker thread, as the host requires, and declared before the telling writer,
        // which refers to it and so must be destroyed first.
        const std::unique_ptr<bus::SpeedWriter> writer = host_.MakeSpeedWriter(converter_, password_);
        TellingWriter telling(*writer, port.baud, [this](const char* key, std::uint32_t baud) {
            // Capturing the bare pointer is enough: the keys TellingWriter passes are string
            // literals, which last as long as the program.
            Post([this, key, baud] { SetStatus(Text(key).arg(baud)); });
        });
        bus::BusLink link = host_.MakeLink([this] { return stop_.load(); });
        // TellingWriter speaks only when a speed is set, so the probe at the converter's present
        // speed is announced here.
        Post([this, baud = port.baud] { SetStatus(Text("PROBING_SPEED").arg(baud)); });
        const bus::SpeedSearch search =
            bus::FindSpeed(link, port, telling, options, [this, &telling](const bus::SpeedTrial& trial) {
                // The error text is copied on the worker when the trial is reported, because a
                // later failed write may replace it before the window gets to this row.
                Post([this, trial, error = telling.lastError] { AddTrialRow(trial, error); });
            });
        Post([this, search, error = telling.lastError] { SpeedEnded(search, error); });
    });
}

void TfrmBusCheck::AddTrialRow(const bus::SpeedTrial& trial, const std::string& writeError) {
    QString slaves = SlaveList(trial.answering);
    if (!trial.failure.empty()) {
        // The failure text must name the speed of this trial, not the converter's own: with port_
        // at 9600 and a trial at 19200, a failed write reads 19200. A copy is changed, so port_
        // keeps its speed.
        bus::DataPort port = *port_;
        port.baud = trial.baud;
        slaves = FailureText(trial.failure, port, writeError);
    }
    AppendRow(*form_->sgSpeeds,
              {QString::number(trial.baud), QString::number(trial.answered), QString::number(trial.garbled),
               QString::number(trial.silent), slaves},
              4);
}

// What the search found and where it left the converter, as the command
// line says it.
void TfrmBusCheck::SpeedEnded(const bus::SpeedSearch& search, const std::string& writeError) {
    QString note = search.found ? Text("SPEED_FOUND").arg(*search.found) : Text("SPEED_NONE");
    if (search.restored) note += Text("SPEED_RESTORED").arg(search.original);
    if (!search.restored && search.finalBaud == search.original) note += Text("SPEED_STAYS").arg(search.original);
    // The speed counts as kept only if it differs from the original. Found and final 19200 with an
    // original of 9600 is reported as kept; found, final and original all 9600 is reported as
    // staying.
    if (search.found && search.finalBaud == *search.found && search.finalBaud != search.original) {
        note += Text("SPEED_KEPT").arg(*search.found);
    }
    if (search.interrupted) note += Text("INTERRUPTED");
    if (!search.failure.empty()) {
        bus::DataPort port = *port_;
        // Picks the speed the failure is about: the original when writing it back failed,
        // otherwise the final one. For a failed write the next line prefers the speed of the last
        // trial, if there was one.
        port.baud = search.failure.code == "restore_failed" ? search.original : search.finalBaud;
        if (search.failure.code == "write_failed" && !search.trials.empty()) port.baud = search.trials.back().baud;
        note += '\n' + FailureText(search.failure, port, writeError);
    }
    form_->lbSpeedNote->setText(note);
    // A final speed of 0 leaves the known one in place. Any other is stored, so that the converter
    // line and the checks that follow use the speed the search ended with.
    if (search.finalBaud != 0) port_->baud = search.finalBaud;
    ShowConverter();
    // A failure is part of the note above, so the status line simply returns to ready.
    SetStatus(Text("READY"));
}

}  // namespace corvane::ui
