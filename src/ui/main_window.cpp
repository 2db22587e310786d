#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResource>
#include <QScrollBar>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <numeric>
#include <utility>

#include "app/data_module.h"
#include "app/library_files.h"
#include "app/listen_once.h"
#include "app/title_bar.h"
#include "app/window_placement.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "platform/system/clock.h"
#include "ui/bus_check_window.h"
#include "ui/configuration_window.h"
#include "ui/insert_ip_window.h"
#include "ui/login_window.h"
#include "ui/model_factory.h"
#include "ui/progress_window.h"
#include "ui_main_window.h"

// The button images live in this library's resources.
static void InitImages() { Q_INIT_RESOURCE(corvane_button_images); }

namespace corvane::ui {

void QtEventPump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QtEventPump::WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs,
                                const std::function<bool()>& done) {
    if (waits_ == Waits::kNever) return false;
    bool woken = false;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    notifiers.reserve(sockets.size());
    for (const std::intptr_t socket : sockets) {
        auto& notifier = notifiers.emplace_back(
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Read));
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&woken] { woken = true; });
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&woken] { woken = true; });
    timer.start(std::max(timeoutMs, 0));
    while (!woken && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

// The width a cell needs to be shown whole, as the grid itself measures it
// (its grid line included).
int CellWidth(const QTableView& grid, const QModelIndex& index) {
    return grid.sizeHintForIndex(index).width() + (grid.showGrid() ? 1 : 0);
}

// The width the widest cell of a column needs.
int CellsWidth(const QTableView& grid, int column) {
    return static_cast<const QAbstractItemView&>(grid).sizeHintForColumn(column);
}

}  // namespace

// The grid, listening to the searches: row 0 is the header row, each
// converter listed fills a row with the cells of discovery::GridRowTexts. A
// listed cell too wide for its column has the columns fitted again at once,
// so that what a search lists is readable while it still runs. The widest cell of each
// column is kept as cells are listed: measuring a cell as the grid does
// takes a text layout, so a cell is measured so only when its text is wider
// (by the sum of its characters' advances) than every text measured so far
// in its column, and fitting the columns never measures every row again.
class TfrmUserInterface::GridAdapter final : public discovery::ConverterListener {
public:
    GridAdapter(QTableWidget& table, const lang::Language& texts, std::function<void()> fitColumns)
        : table_(table), texts_(texts), fitColumns_(std::move(fitColumns)) {
        widest_.fill(0);
        measuredText_.fill(kUnknown);
        advances_.fill(-1);
    }
    // A new search: the rows emptied, one empty row left.
    void Cleared() override {
        for (int row = 1; row < RowCount(); ++row) {
            for (int column = 0; column < discovery::kGridColumns; ++column) SetCell(column, row, {});
        }
        SetRowCount(2);
    }
    // A converter listed: a row of its own (the first fills the empty one).
    void Listed(const discovery::TEthernetItem& item, int number) override {
        if (number > 1) SetRowCount(RowCount() + 1);
        const discovery::GridRow cells = discovery::GridRowTexts(item, number, texts_);
        for (int column = 0; column < discovery::kGridColumns; ++column) {
            SetCell(column, number, cells[static_cast<std::size_t>(column)]);
        }
    }
    int RowCount() const { return std::max(table_.rowCount(), heldRows_) + 1; }
    void SetRowCount(int rows) {
        const int wanted = rows > 1 ? rows - 1 : 0;
        if (holding_ && wanted >= table_.rowCount()) {
            heldRows_ = wanted;
            return;
        }
        ShowHeldRows();
        if (wanted < table_.rowCount()) {  // measured again when asked
            widest_.fill(kUnknown);
            measuredText_.fill(kUnknown);
        }
        table_.setRowCount(wanted);
    }
    // The rows of a batch go into the grid together: one insertion, after
    // which the grid lays itself out once, instead of once a row.
    void BeginRows() override { holding_ = true; }
    void EndRows() override {
        holding_ = false;
        ShowHeldRows();
    }
    void SetCell(int column, int row, const std::string& text) {
        if (holding_ && row > table_.rowCount()) {
            held_.push_back({column, row, text});
            return;
        }
        const QString value = QString::fromStdString(text);
        if (row == 0) {
            auto* header = table_.horizontalHeaderItem(column);
            if (header == nullptr) table_.setHorizontalHeaderItem(column, header = new QTableWidgetItem);
            header->setText(value);
            return;
        }
        auto* item = table_.item(row - 1, column);
        if (item == nullptr) {
            table_.setItem(row - 1, column, item = new QTableWidgetItem(value));  // one change, not two
        } else {
            item->setText(value);
        }
        if (value.isEmpty() || column < 0 || column >= discovery::kGridColumns) return;
        const auto c = static_cast<std::size_t>(column);
        const int widest = Widest(column);
        const int textWidth = TextWidth(value);
        // A text no wider than one measured already needs no measure.
        if (measuredText_[c] != kUnknown && textWidth <= measuredText_[c]) return;
        const int width = CellWidth(table_, table_.indexFromItem(item));
        measuredText_[c] = std::max(measuredText_[c], textWidth);
        widest_[c] = std::max(widest, width);
        if (width > table_.columnWidth(column)) fitColumns_();
    }
    // The width the widest cell of `column` needs.
    int Widest(int column) {
        const auto c = static_cast<std::size_t>(column);
        if (widest_[c] == kUnknown) widest_[c] = CellsWidth(table_, column);
        return widest_[c];
    }

private:
    struct HeldCell {
        int column;
        int row;
        std::string text;
    };
    void ShowHeldRows() {
        if (heldRows_ > table_.rowCount()) table_.setRowCount(heldRows_);
        heldRows_ = 0;
        std::vector<HeldCell> cells;
        cells.swap(held_);
        for (const HeldCell& cell : cells) SetCell(cell.column, cell.row, cell.text);
    }

    // A text's width as the sum of its characters' advances, each looked up
    // once (a text of other characters is measured whole).
    int TextWidth(const QString& text) {
        const QFontMetricsF metrics(table_.font());
        qreal width = 0;
        for (const QChar ch : text) {
            const char16_t code = ch.unicode();
            if (code >= advances_.size()) return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
            qreal& advance = advances_[code];
            if (advance < 0) advance = metrics.horizontalAdvance(ch);
            width += advance;
        }
        return static_cast<int>(std::ceil(width));
    }

    static constexpr int kUnknown = -1;
    QTableWidget& table_;
    const lang::Language& texts_;  // the main window's table: the password column's "YES"/"NO"
    bool holding_ = false;
    int heldRows_ = 0;  // the grid's rows once the held ones are in
    std::vector<HeldCell> held_;
    std::function<void()> fitColumns_;
    std::array<int, discovery::kGridColumns> widest_{};
    // The widest text (by its characters' advances) measured as the grid
    // measures it, in each column.
    std::array<int, discovery::kGridColumns> measuredText_{};
    std::array<qreal, 128> advances_;  // by character code; negative: not looked up yet
};

// The side buttons' look while they are active (enabled, the pointer on
// them): a glow of size 20 in red 145, green 207, blue 141 around the button
// and a blue caption.
class ActiveLook final : public QObject {
public:
    explicit ActiveLook(QToolButton& button) : QObject(&button), button_(button) {
        auto* glow = new QGraphicsDropShadowEffect(&button);
        glow->setBlurRadius(20);
        glow->setOffset(0, 0);
        glow->setColor(QColor(145, 207, 141));
        glow->setEnabled(false);
        button.setGraphicsEffect(glow);
        button.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter: Show(button_.isEnabled()); break;
            case QEvent::Leave: Show(false); break;
            case QEvent::EnabledChange: Show(button_.isEnabled() && button_.underMouse()); break;
            default: break;
        }
        return false;
    }

private:
    void Show(bool active) {
        if (QGraphicsEffect* glow = button_.graphicsEffect()) glow->setEnabled(active);
        QPalette palette;  // inactive: every colour the skin's
        if (active) palette.setColor(QPalette::ButtonText, QColor(Qt::blue));
        button_.setPalette(palette);
    }

    QToolButton& button_;
};

// A semi-transparent cover over the main window while a connection is made.
class Veil final : public QWidget {
public:
    explicit Veil(QWidget& owner) : QWidget(&owner) {
        setObjectName("veil");
        hide();
    }
    void Cover() {
        setGeometry(parentWidget()->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }
};

namespace {

constexpr int kColumnWidths[discovery::kGridColumns] = {22, 147, 104, 82, 104, 68, 61, 114, 120};
constexpr int kRowHeight = 20;
constexpr std::uint32_t kRestartWaitMs = 2000;  // after a restart, before the new search
enum Image { kImageBroadcast = 0, kImageByIp, kImageConf, kImageReboot, kImageExit, kImageConfOff, kImageRebootOff,
             kButtonImages };

// Runs `f` when the scope ends, however it ends.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

// The text on two lines, broken at the blank nearest its middle; unchanged
// when it has no blank.
QString OnTwoLines(const QString& text) {
    int best = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))) best = i;
    }
    if (best < 0) return text;
    QString wrapped = text;
    wrapped[best] = '\n';
    return wrapped;
}

// A caption too wide for its button goes on two lines. The skin leaves the
// caption the button's width less its border and padding (3 pixels either
// side); 4 are kept free.
void WrapCaption(QToolButton& button) {
    if (button.fontMetrics().horizontalAdvance(button.text()) <= button.width() - 8) return;
    button.setText(OnTwoLines(button.text()));
}

int Sum(const std::array<int, discovery::kGridColumns>& widths) {
    return std::accumulate(widths.begin(), widths.end(), 0);
}

}  // namespace

TfrmUserInterface::TfrmUserInterface(MainWindowServices services)
    : QWidget(nullptr), services_(std::move(services)), form_(std::make_unique<Ui::frmUserInterface>()) {
    // The run's transport libraries, in a folder of their own: written by a
    // thread of their own while the form is made, and the window is made
    // only with them (what the writing throws, its construction throws).
    std::future<std::unique_ptr<app::LibraryFiles>> libraries;
    if (services_.extractLibraries) libraries = std::async(std::launch::async, services_.extractLibraries);

    InitImages();
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kSystemMenu | app::kMinimise | app::kMaximise);
    QTableWidget& grid = *form_->StringGrid;

    app::TdmGlobal& dm = services_.dm;
    dm.ScaleForm(*this);
    for (int column = 0; column < discovery::kGridColumns; ++column) grid.setColumnWidth(column, kColumnWidths[column]);
    // The form's row height, also where the font's line is taller (Qt would
    // otherwise raise it to fit the font).
    QHeaderView& rows = *grid.verticalHeader();
    rows.setMinimumSectionSize(std::min(rows.minimumSectionSize(), kRowHeight));
    rows.setDefaultSectionSize(kRowHeight);
    dm.ScaleGrid(grid);

    // The bus check of the selected row: in the grid's context menu, and
    // Ctrl+B anywhere in the window. The form itself is left as it is.
    if (services_.busCheck != nullptr) {
        busCheckAction_ = new QAction(QStringLiteral("Bus check..."), this);
        busCheckAction_->setObjectName(QStringLiteral("acBusCheck"));
        busCheckAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        busCheckAction_->setShortcutContext(Qt::WindowShortcut);
        busCheckAction_->setEnabled(false);
        addAction(busCheckAction_);
        connect(busCheckAction_, &QAction::triggered, this, [this] { BusCheckClick(); });
        grid.setContextMenuPolicy(Qt::CustomContextMenu);
        connect(&grid, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& position) { GridContextMenu(position); });
    }

    translations_ = std::make_unique<lang::Language>(lang::MainWindowTexts(), dm.LanguageNumber());
    lang::TranslateForm(*translations_, *this);
    setWindowTitle(QString::fromStdString(translations_->GetText("FRM_CAPTION")));

    grid_ = std::make_unique<GridAdapter>(grid, *translations_, [this] { FitColumns(); });
    messages_ = std::make_unique<DataModuleMessages>(dm);
    events_ = services_.events;
    if (events_ == nullptr) {
        ownEvents_ = std::make_unique<QtEventPump>(QtEventPump::Waits::kNever);
        events_ = ownEvents_.get();
    }
    discovery_ = std::make_unique<discovery::Discovery>(discovery::DiscoveryPorts{
        services_.sockets, services_.clock, *events_, *messages_, services_.progress, *grid_, *translations_});
    veil_ = std::make_unique<Veil>(*this);

    grid_->SetRowCount(2);
    for (int column = 0; column < discovery::kGridColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        headerTexts_[c] = column == 0 ? QString() : QString::fromStdString(translations_->GetText(discovery::kGridHeaderKeys[c]));
        grid_->SetCell(column, 0, headerTexts_[c].toStdString());
        designWidths_[c] = grid.columnWidth(column);
    }

    const int left = form_->Panel1->contentsRect().width() / 2 - form_->BroadButton->width() / 2;
    for (QToolButton* button : {form_->BroadButton, form_->ByIpButton, form_->ConfButton, form_->RebootButton,
                                form_->ExitButton}) {
        button->move(left, button->y());
        WrapCaption(*button);
        new ActiveLook(*button);
    }
    SetButtonImage(*form_->BroadButton, kImageBroadcast);
    SetButtonImage(*form_->ByIpButton, kImageByIp);
    SetButtonImage(*form_->ExitButton, kImageExit);
    form_->ConfButton->setEnabled(false);
    SetButtonImage(*form_->ConfButton, kImageConfOff);
    form_->RebootButton->setEnabled(false);
    SetButtonImage(*form_->RebootButton, kImageRebootOff);
    selectedRow_ = 1;

    connect(form_->BroadButton, &QToolButton::clicked, this, [this] { BroadButtonClick(); });
    connect(form_->ByIpButton, &QToolButton::clicked, this, [this] { ByIpButtonClick(); });
    connect(form_->ConfButton, &QToolButton::clicked, this, [this] { ConfButtonClick(); });
    connect(form_->RebootButton, &QToolButton::clicked, this, [this] { RebootButtonClick(); });
    connect(form_->ExitButton, &QToolButton::clicked, this, [this] { ExitButtonClick(); });
    connect(&grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { StringGridDblClick(); });
    connect(&grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { StringGridSelectCell(column, row + 1); });

    discovery_->StartWinsock();
    if (libraries.valid()) libraries_ = libraries.get();
}

TfrmUserInterface::~TfrmUserInterface() {
    configuration_.reset();  // closes its connection and unloads its library
    delete login_;
    discovery_->CloseSockets();
    discovery_->Devices().Clear();
    discovery_->StopWinsock();
    discovery_.reset();
    translations_.reset();
    libraries_.reset();  // deletes the library files and their folder
}

std::string TfrmUserInterface::LibraryPathV1() const { return libraries_ ? libraries_->LibraryPathV1() : ""; }
std::string TfrmUserInterface::LibraryPathV2() const { return libraries_ ? libraries_->LibraryPathV2() : ""; }

// The image list: the seven button images, each taken from the resources
// the first time a button takes it (five of them at start). The build drew
// them from their SVG images as bare pixels, at 48 pixels square and at
// twice that for denser screens.
const QIcon& TfrmUserInterface::ButtonImage(int image) {
    if (images_.empty()) images_.resize(kButtonImages);
    QIcon& icon = images_[static_cast<std::size_t>(image)];
    if (icon.isNull()) {
        const bool dense = devicePixelRatioF() > 1.0;
        const int side = dense ? 96 : 48;
        const QByteArray pixels =
            QResource(QStringLiteral(":/images/%1%2.argb32").arg(image).arg(dense ? "@2x" : "")).uncompressedData();
        if (pixels.size() == qsizetype{4} * side * side) {
            // A copy of its own: a pixmap may share an image's pixels, and
            // these go with `pixels`.
            QImage drawn = QImage(reinterpret_cast<const uchar*>(pixels.constData()), side, side, 4 * side,
                                  QImage::Format_ARGB32_Premultiplied)
                               .copy();
            drawn.setDevicePixelRatio(dense ? 2.0 : 1.0);
            const QPixmap pixmap = QPixmap::fromImage(drawn);
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Disabled);  // the disabled images are drawn as such
        }
    }
    return icon;
}

void TfrmUserInterface::SetButtonImage(QToolButton& button, int image) {
    if (button.property("image").toInt() == image && !button.icon().isNull()) return;
    button.setIcon(ButtonImage(image));
    button.setProperty("image", image);
}

void TfrmUserInterface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!placed_) {
        placed_ = true;
        app::CentreOnDesktop(*this);  // before it appears, with its frame where the platform knows it
    }
    FitColumns();
    app::ListenOnce(services_.sockets);
}

void TfrmUserInterface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (veil_ && veil_->isVisible()) veil_->setGeometry(rect());
    if (isVisible()) FitColumns();
}

// The progress window never takes the keyboard: while a search runs, the
// user's Esc comes here (the buttons and the grid leave it to their window)
// and does what the progress window's Cancel button does. While it shows no
// Cancel button (connecting, the wait after a restart), Esc does nothing.
void TfrmUserInterface::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && services_.progress.Cancel()) return;
    QWidget::keyPressEvent(event);
}

// A window that closes does not always hand the keyboard back to the window
// it belongs to: the desktop may leave the program without an active
// window, and the user's keys (Esc for the search that follows among them)
// would reach nothing until a click. The user has just acted in that
// window, so the main window takes the keyboard itself. It asks also when
// it seems active already: the platform may not have told the program yet
// of the other window's activation or of its end.
void TfrmUserInterface::TakeKeyboardBack() {
    if (isVisible()) activateWindow();
}

void TfrmUserInterface::UpdateButtonStates() {
    const bool any = discovery_->DeviceCount() >= 1;
    form_->ConfButton->setEnabled(any);
    SetButtonImage(*form_->ConfButton, any ? kImageConf : kImageConfOff);
    form_->RebootButton->setEnabled(any);
    SetButtonImage(*form_->RebootButton, any ? kImageReboot : kImageRebootOff);
    if (busCheckAction_ != nullptr) busCheckAction_->setEnabled(any);
}

void TfrmUserInterface::NewSearch() {
    discovery_->ResetList();
    discovery_->BroadcastSearch();
    FitColumns();
    UpdateButtonStates();
}

void TfrmUserInterface::FitColumns() {
    using Widths = std::array<int, discovery::kGridColumns>;
    QTableWidget& grid = *form_->StringGrid;
    QHeaderView& header = *grid.horizontalHeader();
    const QFontMetrics metrics(header.font());
    const auto textWidth = [&metrics](const QString& text) { return metrics.size(0, text).width(); };

    // The room: the grid's width inside its frame, less the vertical scroll
    // bar when the rows need one.
    const QSize room = grid.maximumViewportSize();
    int available = room.width();
    if (grid.verticalHeader()->length() > room.height()) available -= grid.verticalScrollBar()->sizeHint().width();

    // What each column needs: its widest cell and its header on one line
    // (its text and the padding Qt gives a header on one line, measured
    // while it shows on one line).
    std::array<QString, discovery::kGridColumns> headers = headerTexts_;
    Widths cells{};
    Widths need{};
    for (int column = 0; column < discovery::kGridColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        const QTableWidgetItem* item = grid.horizontalHeaderItem(column);
        if (item != nullptr && item->text() == headers[c]) {
            headerPadding_[c] = header.sectionSizeHint(column) - textWidth(headers[c]);
        }
        cells[c] = grid_->Widest(column);
        need[c] = std::max(cells[c], textWidth(headers[c]) + headerPadding_[c]);
    }
    // While that is more than the room, the header that gains the most by
    // going on two lines does so.
    while (Sum(need) > available) {
        std::size_t best = need.size();
        int bestNeed = 0;
        for (std::size_t c = 0; c < need.size(); ++c) {
            if (headers[c].contains('\n')) continue;
            const int twoLines = std::max(cells[c], textWidth(OnTwoLines(headers[c])) + headerPadding_[c]);
            if (twoLines < need[c] && (best == need.size() || need[c] - twoLines > need[best] - bestNeed)) {
                best = c;
                bestNeed = twoLines;
            }
        }
        if (best == need.size()) break;  // longer than the window: the grid scrolls
        headers[best] = OnTwoLines(headers[best]);
        need[best] = bestNeed;
    }

    // Each column as wide as the form makes it, or as it needs when that is
    // more; when the whole is wider than the room, the columns wider than
    // they need give back the difference, in proportion to what they have
    // to spare.
    Widths widths{};
    for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(designWidths_[c], need[c]);
    const int excess = Sum(widths) - available;
    Widths spare{};
    for (std::size_t c = 0; c < widths.size(); ++c) spare[c] = widths[c] - need[c];
    const int totalSpare = Sum(spare);
    if (excess > 0 && totalSpare > 0) {
        const int giveBack = std::min(excess, totalSpare);
        int given = 0;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const int share = spare[c] * giveBack / totalSpare;
            widths[c] -= share;
            spare[c] -= share;
            given += share;
        }
        for (std::size_t c = 0; given < giveBack; c = (c + 1) % widths.size()) {
            if (spare[c] == 0) continue;
            --widths[c];
            --spare[c];
            ++given;
        }
    }
    for (int column = 0; column < discovery::kGridColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        QTableWidgetItem* item = grid.horizontalHeaderItem(column);
        if (item != nullptr && item->text() != headers[c]) item->setText(headers[c]);
        if (grid.columnWidth(column) != widths[c]) grid.setColumnWidth(column, widths[c]);
    }
}

// Search by IP: asks the search-by-IP window for an address and searches it.
void TfrmUserInterface::ByIpButtonClick() {
    TInsertIP window(services_.dm, this);  // a new window for each press: the field starts empty
    if (window.exec() == QDialog::Accepted) {
        TakeKeyboardBack();
        discovery_->SetStopSearch(false);
        const std::string text = window.GetIpText();
        if (!text.empty()) discovery_->SearchByIp(text);
        FitColumns();
    }
    UpdateButtonStates();
}

void TfrmUserInterface::StringGridSelectCell(int, int row) {
    selectedRow_ = row;
    UpdateButtonStates();
}

const discovery::TEthernetItem* TfrmUserInterface::SelectedConverter() const {
    const QTableWidgetItem* cell = form_->StringGrid->item(selectedRow_ - 1, discovery::kColMac);
    const std::string mac = cell ? cell->text().toStdString() : std::string();
    const int index = discovery_->Devices().IndexOfMac(mac);
    return index == -1 ? nullptr : &discovery_->Devices().GetItem(index);
}

bool TfrmUserInterface::AskPassword(const discovery::TEthernetItem& item, std::string& password) {
    password.clear();
    if (!item.HasPassword) return true;
    if (login_ == nullptr) login_ = new TfrmLogin(services_.dm, this);
    if (login_->exec() != QDialog::Accepted) return false;
    password = login_->GetPassword();
    return true;
}

bool TfrmUserInterface::ConnectSelected(const discovery::TEthernetItem& item) {
    std::string password;
    if (!AskPassword(item, password)) return false;
    if (item.IpAddress.empty()) return false;
    if (!configuration_) {
        configuration_ = std::make_unique<TfrmConfiguration>(services_.dm, services_.progress, *this,
                                                             services_.makeModel, this);
        if (onConfigurationWindow) onConfigurationWindow(*configuration_);
    }
    return configuration_->Connect(item.IpAddress, item.CommandPort, password, item.HasPassword,
                                   item.FirmwareGeneration(), item.MacAddress);
}

// A double click on a row (and Configuration): opens the configuration window
// on that row's converter.
void TfrmUserInterface::StringGridDblClick() {
    if (FlowUnderWay()) return;
    const discovery::TEthernetItem* found = SelectedConverter();
    if (found == nullptr) return;
    const discovery::TEthernetItem item = *found;  // a search started meanwhile may clear the list
    if (item.ModelKind != discovery::kModelPlain) {
        services_.dm.MsgBox(translations_->GetText("CONFIG_TCP_WEB"), windowTitle().toStdString(),
                            ports::MsgKind::Information, ports::kMsgOk, 0);
        return;
    }
    const ScopeExit destroy([this] { configuration_.reset(); });  // the window lives for one flow
    if (ConnectSelected(item)) {
        configuration_->LoadSettings();
        configuration_->exec();
    }
}

// Reboot: restarts the selected converter, waits, and searches again.
void TfrmUserInterface::RebootButtonClick() {
    if (FlowUnderWay()) return;
    const discovery::TEthernetItem* found = SelectedConverter();
    if (found == nullptr) return;
    const discovery::TEthernetItem item = *found;
    const ScopeExit destroy([this] { configuration_.reset(); });  // the window lives for one flow
    if (ConnectSelected(item)) {
        configuration_->RestartDevice();
        WaitAfterRestart();
        NewSearch();
    }
}

// Bus check: the window on the selected row's converter, for as long as the
// user keeps it open. Models the configuration window refuses are refused
// here too: their settings, where the data port is, cannot be read.
void TfrmUserInterface::BusCheckClick() {
    if (services_.busCheck == nullptr || FlowUnderWay()) return;
    const discovery::TEthernetItem* found = SelectedConverter();
    if (found == nullptr) return;
    const discovery::TEthernetItem item = *found;  // a search started meanwhile may clear the list
    if (item.ModelKind != discovery::kModelPlain) {
        services_.dm.MsgBox(translations_->GetText("CONFIG_TCP_WEB"), windowTitle().toStdString(),
                            ports::MsgKind::Information, ports::kMsgOk, 0);
        return;
    }
    std::string password;
    if (!AskPassword(item, password)) return;
    TfrmBusCheck window(services_.dm, *services_.busCheck, item, std::move(password), this);
    busCheck_ = &window;
    const ScopeExit gone([this] { busCheck_ = nullptr; });
    if (onBusCheckWindow) onBusCheckWindow(window);
    window.exec();
    TakeKeyboardBack();
}

void TfrmUserInterface::GridContextMenu(const QPoint& position) {
    QTableWidget& grid = *form_->StringGrid;
    const int row = grid.rowAt(position.y());
    if (row < 0) return;
    grid.setCurrentCell(row, std::max(grid.currentColumn(), 0));
    QMenu menu(this);
    menu.addAction(busCheckAction_);
    menu.exec(grid.viewport()->mapToGlobal(position));
}

void TfrmUserInterface::WaitAfterRestart() {
    // The configuration or password window of the restart is gone.
    TakeKeyboardBack();
    ports::ProgressView& progress = services_.progress;
    progress.SetLabelNumber(-1);
    progress.SetCancelVisible(false);
    progress.SetInfinite(true);
    progress.SetText(translations_->GetText("WAITING"));
    progress.ShowNonModal();
    const ScopeExit finish([&progress] { progress.Finish(); });

    platform::Clock& clock = services_.clock;
    const std::uint32_t start = clock.TickMs();
    for (std::uint32_t elapsed = 0; elapsed < kRestartWaitMs; elapsed = platform::ElapsedMs(start, clock.TickMs())) {
        // The windows stay live: each message is handled as it comes, and
        // nothing else wakes the thread before the wait ends. Where the pump
        // cannot wait so, the messages are handled between sleeps (no
        // longer apart than in a search).
        if (events_->WaitForEvents({}, static_cast<int>(kRestartWaitMs - elapsed))) continue;
        events_->ProcessMessages();
        clock.SleepMs(discovery::Discovery::kPassWaitMs);
    }
}

config::ChangeLog* TfrmUserInterface::LogOfChanges() {
    if (!changeLog_) changeLog_ = std::make_unique<config::ChangeLog>();
    return changeLog_.get();
}

void TfrmUserInterface::SetVeil(bool on) {
    if (on) veil_->Cover();
    else veil_->hide();
}

}  // namespace corvane::ui
