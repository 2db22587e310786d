// TfrmConfiguration: the modal window in which the user sees and edits the
// network settings of one converter and saves them to it. It owns the
// configuration model of one connection: chooses its generation, connects and
// logs in, shows what the converter reports, validates every field, lets the
// model write only what changed and asks the converter to restart.
//
// The main window uses it as: construction, Connect, then either LoadSettings
// and the modal show, or RestartDevice; then destruction.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/change_log.h"
#include "config/config_memo.h"
#include "config/config_session.h"
#include "lang/language.h"
#include "ports/progress_view.h"
#include "ui/configuration_host.h"
#include "ui/model_factory.h"

class QCloseEvent;
class QKeyEvent;
class QLineEdit;

namespace Ui {
class frmConfiguration;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::discovery {
class ProgressView;
}

namespace corvane::config {
class ConfigModel;
}

namespace corvane::ui {

class TfrmConfiguration final : public QDialog {
    Q_OBJECT

public:
    // The connection time-out handed to the model's Open.
    static constexpr int kConnectTimeoutMs = config::ConfigSession::kConnectTimeoutMs;
    // The pause between a connection and its login.
    static constexpr int kLoginDelayMs = config::ConfigSession::kLoginDelayMs;

    // How the window waits a number of milliseconds while the event loop
    // keeps the windows painted; tests replace it.
    using Pause = std::function<void(int milliseconds)>;

    TfrmConfiguration(app::TdmGlobal& dm, ports::ProgressView& progress, ConfigurationHost& host,
                      ModelFactory makeModel, QWidget* parent = nullptr);
    ~TfrmConfiguration() override;
    TfrmConfiguration(const TfrmConfiguration&) = delete;
    TfrmConfiguration& operator=(const TfrmConfiguration&) = delete;

    // Opens the connection to the converter at `address`:`port` and logs in
    // with `password` when `usePassword` is set. `generation` is the integer
    // part of the converter's firmware version: 1 first generation, any other
    // value second. `mac` names the converter in the change log. False after
    // a failure, which the model has reported.
    bool Connect(const std::string& address, int port, const std::string& password, bool usePassword, int generation,
                 const std::string& mac = std::string());
    // Reads the converter's settings into the fields.
    bool LoadSettings();
    // Asks the converter to restart (logged as the window's "restart").
    void RestartDevice();

    // Handlers of the form.
    void cbIpModeChange();
    void bsSkinSpeedButton2Click();  // Save to Module
    void Button1Click();             // Cancel
    void bsSkinSpeedButtonClick();   // Reset (invisible)
    void FormClose();
    // True when the key was the window's: Esc, or a service chord (Ctrl+Alt+F7
    // or Ctrl+Shift+F7).
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    bool ValidateFields();
    bool WriteChanges();
    void ClearFields();

    void SetPause(Pause pause) { pause_ = std::move(pause); }

    // State, for the main window and tests.
    bool HasModel() const { return session_.HasModel(); }
    bool PasswordChangeRequested() const { return session_.PasswordChangeRequested(); }
    const config::ConfigMemo& GetDeviceSettings() const { return session_.Device(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    // What the fields ask for, as the configuration session takes it.
    config::SettingsInput Fields() const;
    void FillFields(bool withModelAndFirmware);
    void SetAddressFieldsEnabled(bool enabled, bool withLabels);
    std::string FieldText(const QLineEdit* edit) const;
    // Notes the baud rate and packet time-out that the window itself shows.
    void NoteServiceValuesShown();
    // Logs what the window did to the converter, with how it ended
    // (the host's change log, when it has one).
    void LogChange(const char* verb, std::vector<config::SettingChange> changes, bool restart, const char* result,
                   std::string error = std::string());

    app::TdmGlobal& dm_;
    ports::ProgressView& progress_;
    ConfigurationHost& host_;
    Pause pause_;
    std::unique_ptr<Ui::frmConfiguration> form_;

    lang::Language Translations;
    DataModuleMessages messages_;
    // The model, its connection, what it read, the validation and the write:
    // shared with the command line.
    config::ConfigSession session_;
    // The service panel's numbers as the window last showed them.
    int shownBaudRate_ = 0;
    int shownPackTimeout_ = 0;
    // The converter connected to, for the change log.
    std::string address_;
    std::string mac_;
};

}  // namespace corvane::ui
