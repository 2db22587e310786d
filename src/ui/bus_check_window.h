// TfrmBusCheck: the RS-485 bus behind one converter, seen through its data
// port (its operation port). Three checks: a scan of the slave addresses with
// a read-only Modbus request, a raw exchange (bytes typed in hex or as text,
// and what came back), and, on second-generation converters, the speed
// finder, which sets each serial speed in turn until slaves answer.
//
// The window reads where the bus is from the converter's settings when it is
// first shown, then runs each check on a worker thread of its own: the checks
// of src/bus block for as long as the bus takes. What the worker finds is
// posted back to the window's thread; Stop, and closing the window, set the
// flag that every wait of a check reads. A window closed while a check runs
// stays until the check has ended (a speed search still writes the
// converter's own speed back); destroyed, it waits for its worker.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bus/bus_check.h"
#include "discovery/ethernet_item.h"
#include "lang/language.h"
#include "ui/bus_check_host.h"

class QCloseEvent;
class QShowEvent;

namespace Ui {
class frmBusCheck;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::ui {

class TfrmBusCheck final : public QDialog {
    Q_OBJECT

public:
    // What the worker is doing.
    enum class Task { kNone, kReading, kScan, kSend, kSpeed };

    // For `converter` as the main window lists it; `password` is the one
    // the user typed for a protected converter.
    TfrmBusCheck(app::TdmGlobal& dm, BusCheckHost& host, const discovery::TEthernetItem& converter,
                 std::string password, QWidget* parent = nullptr);
    ~TfrmBusCheck() override;
    TfrmBusCheck(const TfrmBusCheck&) = delete;
    TfrmBusCheck& operator=(const TfrmBusCheck&) = delete;

    // Handlers of the form.
    void ScanStartClick();
    void StopClick();
    void SendClick();
    void SpeedStartClick();

    Task Running() const { return task_; }
    // The data port, once the settings were read and it can be used.
    const std::optional<bus::DataPort>& Port() const { return port_; }
    Ui::frmBusCheck& Form() { return *form_; }

signals:
    // A task of the worker has ended and its results are shown.
    void TaskEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    QString Text(const char* key) const;
    // Runs `work` on a new worker thread; the window is busy with `task`
    // until the worker's end reaches the window's thread.
    void Start(Task task, std::function<void()> work);
    // Runs `f` on the window's thread (from the worker).
    void Post(std::function<void()> f);
    void WorkerEnded();
    // A close asked for while the worker runs: the check is stopped, and the
    // window closes once it has ended.
    void CloseWhenDone();
    void UpdateControls();
    void SetStatus(const QString& text);
    void ShowConverter();
    void FitLogColumns();

    void ReadPort();
    void PortRead(const BusPortReading& reading);
    bus::ScanOptions ScanOptionsOfForm() const;
    void AddSlaveRow(const bus::SlaveResult& slave);
    void ScanEnded(const bus::ScanResult& result);
    void ExchangeEnded(const std::vector<std::uint8_t>& sent, int waitMs, const bus::ExchangeResult& result);
    void AddLogRow(const char* direction, std::uint32_t atMs, const std::vector<std::uint8_t>& bytes);
    void AddTrialRow(const bus::SpeedTrial& trial, const std::string& writeError);
    void SpeedEnded(const bus::SpeedSearch& search, const std::string& writeError);
    // A check that could not be made or went on no further, for the user.
    QString FailureText(const bus::CheckFailure& failure, const bus::DataPort& port,
                        const std::string& writeError) const;

    app::TdmGlobal& dm_;
    BusCheckHost& host_;
    const discovery::TEthernetItem converter_;
    const std::string password_;
    std::unique_ptr<Ui::frmBusCheck> form_;
    lang::Language translations_;
    std::optional<bus::DataPort> port_;
    bool read_ = false;           // the settings were asked for
    bool scanConfirmed_ = false;  // the user accepted a second master on the bus
    bool closeWhenDone_ = false;
    Task task_ = Task::kNone;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace corvane::ui
