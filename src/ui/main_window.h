// TfrmUserInterface: the main window. Five buttons (broadcast search, search
// by IP, configuration, reboot, exit) and the grid of converters found; its
// construction and destruction carry the program's start-up and shut-down.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "lang/language.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ui/bus_check_host.h"
#include "ui/configuration_host.h"

class QAction;
class QPoint;
class QTableWidget;
class QToolButton;

namespace Ui {
class frmUserInterface;
}

namespace corvane::app {
class TdmGlobal;
class LibraryFiles;
}  // namespace corvane::app

namespace corvane::platform {
class Clock;
class SocketApi;
}  // namespace corvane::platform

namespace corvane::ui {

class TProgresso;
class TfrmLogin;
class TfrmConfiguration;
class TfrmBusCheck;
class Veil;

struct MainWindowServices {
    app::TdmGlobal& dm;
    ports::ProgressView& progress;  // the progress window
    platform::SocketApi& sockets;
    platform::Clock& clock;
    ModelFactory makeModel;
    // Writes the run's two transport libraries; may throw (the window is then
    // not made). Returns nothing when the run carries no libraries. Called
    // from a thread of its own while the window is made.
    std::function<std::unique_ptr<app::LibraryFiles>()> extractLibraries;
    // The pump of the window's searches and waits, for the system's sockets
    // and clock: one that waits on the sockets and the window messages
    // together. Null: the window handles the messages between sleeps of
    // the sockets interface (scripted sockets and clocks).
    ports::EventPump* events = nullptr;
    // Where the bus check window reads a converter's data port and finds
    // its clock and sockets. Null: the grid offers no bus check.
    BusCheckHost* busCheck = nullptr;
};

class TfrmUserInterface final : public QWidget, public ConfigurationHost {
    Q_OBJECT

public:
    explicit TfrmUserInterface(MainWindowServices services);
    ~TfrmUserInterface() override;

    // ConfigurationHost
    std::string LibraryPathV1() const override;
    std::string LibraryPathV2() const override;
    void SetVeil(bool on) override;
    void WaitAfterRestart() override;
    void NewSearch() override;
    // The user's change log (config/change_log.h), made at its first line.
    config::ChangeLog* LogOfChanges() override;

    // Handlers of the form. The configuration and restart flows do nothing
    // while another one is under way: its connection, its wait and its
    // search keep the events flowing, so the user's keys still reach the
    // buttons, and a second flow would release the first one's model and
    // window while they are in use.
    void BroadButtonClick() { NewSearch(); }
    void ByIpButtonClick();
    void ConfButtonClick() { StringGridDblClick(); }
    void StringGridDblClick();
    void StringGridSelectCell(int column, int row);
    void RebootButtonClick();
    void ExitButtonClick() { close(); }
    // "Bus check..." (the grid's context menu, Ctrl+B): the bus check window
    // on the selected row's converter, after its password when it has one.
    void BusCheckClick();

    void UpdateButtonStates();

    discovery::Discovery& Discovery() { return *discovery_; }
    Ui::frmUserInterface& Form() { return *form_; }
    int SelectedRow() const { return selectedRow_; }
    TfrmLogin* LoginWindow() const { return login_; }

    // Called with each configuration window right after it is made (tests
    // use it to reach the window while it runs).
    std::function<void(TfrmConfiguration&)> onConfigurationWindow;
    // Called with each bus check window right after it is made.
    std::function<void(TfrmBusCheck&)> onBusCheckWindow;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Esc while a search runs: the progress window's Cancel.
    void keyPressEvent(QKeyEvent* event) override;

private:
    class GridAdapter;

    // The converter of the selected row, or null.
    const discovery::TEthernetItem* SelectedConverter() const;
    // Makes the window active again once a window of a flow (the
    // configuration or bus check window, the password or search-by-IP
    // window) is gone.
    void TakeKeyboardBack();
    // True while a flow's window is open (its connection, its wait, its
    // search or its check under way).
    bool FlowUnderWay() const { return configuration_ != nullptr || busCheck_ != nullptr; }
    // The password of a protected converter, asked in the password window
    // (empty for one without); false when the user cancels.
    bool AskPassword(const discovery::TEthernetItem& item, std::string& password);
    // Password and connection steps of both flows; the configuration window
    // exists afterwards whenever a connection was attempted.
    bool ConnectSelected(const discovery::TEthernetItem& item);
    // The grid's context menu at `position` (in its viewport): the row there
    // selected, then "Bus check...".
    void GridContextMenu(const QPoint& position);
    void SetButtonImage(QToolButton& button, int image);
    const QIcon& ButtonImage(int image);
    // Fits the grid's columns to its width: every header and every cell
    // shown whole without a horizontal scroll bar, headers going on two
    // lines where one line leaves too little room; only contents longer
    // than the grid make it scroll.
    void FitColumns();

    MainWindowServices services_;
    std::unique_ptr<Ui::frmUserInterface> form_;
    std::unique_ptr<app::LibraryFiles> libraries_;
    std::unique_ptr<lang::Language> translations_;
    std::unique_ptr<GridAdapter> grid_;
    std::unique_ptr<ports::MessageBox> messages_;
    std::unique_ptr<ports::EventPump> ownEvents_;  // when the services bring none
    ports::EventPump* events_ = nullptr;
    std::unique_ptr<discovery::Discovery> discovery_;
    std::unique_ptr<Veil> veil_;
    std::unique_ptr<config::ChangeLog> changeLog_;
    TfrmLogin* login_ = nullptr;                        // made on first need, kept
    std::unique_ptr<TfrmConfiguration> configuration_;  // one per flow
    TfrmBusCheck* busCheck_ = nullptr;                  // while its flow runs
    QAction* busCheckAction_ = nullptr;                 // with a bus check host
    int selectedRow_ = 1;
    bool placed_ = false;  // centred on the desktop at its first show
    std::vector<QIcon> images_;
    // The grid's headers as the text table has them, and its columns' widths
    // as the form makes them (scaled to the screen).
    std::array<QString, discovery::kGridColumns> headerTexts_;
    std::array<int, discovery::kGridColumns> designWidths_{};
    // What a header adds to its text on one line.
    std::array<int, discovery::kGridColumns> headerPadding_{};
};

// The event pump of the Qt windows. Made to wait (the default), it waits
// for sockets and window messages in the windows' own event loop: socket
// notifiers and a timer wake it, every message is handled as it comes.
class QtEventPump final : public ports::EventPump {
public:
    enum class Waits { kInEventLoop, kNever };
    explicit QtEventPump(Waits waits = Waits::kInEventLoop) : waits_(waits) {}
    void ProcessMessages() override;
    bool WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs,
                       const std::function<bool()>& done = {}) override;

private:
    Waits waits_;
};

}  // namespace corvane::ui
