#include "ui/configuration_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "app/data_module.h"
#include "app/title_bar.h"
#include "config/config_model.h"
#include "discovery/converter_list.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "ports/message_box.h"
#include "ui/cp1252_validator.h"
#include "ui_configuration_window.h"

namespace corvane::ui {
namespace {

constexpr int kDeviceNameLength = 30;
constexpr int kClientWidth = 567;
constexpr int kClientHeight = 412;
constexpr int kEntryDhcp = config::kIpModeDhcp;
constexpr int kEntryStatic = config::kIpModeStatic;

// Waits while the event loop keeps the windows painted; clicks and key
// strokes wait until the pause is over, as they would during a sleep.
void PauseWithEvents(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A text as a control shows it: up to its first zero byte (second-generation
// converters pad their texts with zeros).
QString Shown(const std::string& text) { return Q(text.substr(0, text.find('\0'))); }

// Removes the veil and closes the progress window when Connect is left by an
// exception; the ordinary ways out do it themselves, in their own order.
class ConnectCleanup {
public:
    ConnectCleanup(ports::ProgressView& progress, ConfigurationHost& host) : progress_(progress), host_(host) {}
    ~ConnectCleanup() {
        if (!armed_) return;
        progress_.Finish();
        host_.SetVeil(false);
    }
    ConnectCleanup(const ConnectCleanup&) = delete;
    ConnectCleanup& operator=(const ConnectCleanup&) = delete;
    void Disarm() { armed_ = false; }

private:
    ports::ProgressView& progress_;
    ConfigurationHost& host_;
    bool armed_ = true;
};

// What the change log says of a restart request that could not be sent.
constexpr const char* kRestartNotSent = "the restart request could not be sent";

// Why a write failed, in English as the log keeps it: the text of the
// message the session showed last (its key when it has none).
std::string WriteFailure(const std::string& key) {
    const lang::Language english(lang::ConfigWindowTexts(), lang::kEnglish);
    constexpr std::string_view kWrongValue = "WRONG_VALUE";
    const std::string text = key.rfind(kWrongValue, 0) == 0
                                 ? english.GetText(kWrongValue) + english.GetText(key.substr(kWrongValue.size()))
                                 : english.GetText(key);
    if (!text.empty()) return text;
    return key.empty() ? "the write failed" : key;
}

}  // namespace

TfrmConfiguration::TfrmConfiguration(app::TdmGlobal& dm, ports::ProgressView& progress, ConfigurationHost& host,
                                     ModelFactory makeModel, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      dm_(dm),
      progress_(progress),
      host_(host),
      pause_(PauseWithEvents),
      form_(std::make_unique<Ui::frmConfiguration>()),
      Translations(lang::ConfigWindowTexts(), dm.LanguageNumber()),
      messages_(dm),
      session_(std::move(makeModel), messages_, Translations, [this](int ms) { pause_(ms); }) {
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kNoBorderIcons);
    setFixedSize(kClientWidth, kClientHeight);

    lang::TranslateForm(Translations, *this);
    setWindowTitle(Q(Translations.GetText("FRM_CAPTION")));

    form_->cbIpMode->addItem(Q(Translations.GetText("STATIC_IP")));
    form_->cbIpMode->addItem(QStringLiteral("DHCP"));

    // What the converter reports is shown as plain text, never as markup.
    form_->lbModelName->setTextFormat(Qt::PlainText);
    form_->lbFirmware->setTextFormat(Qt::PlainText);

    // The name and the passwords go to the converter in Windows-1252: only
    // characters with a form there can be typed.
    for (QLineEdit* edit : {form_->edDeviceName, form_->edOldPass, form_->edNewPass, form_->edRePass}) {
        edit->setValidator(new Cp1252Validator(edit));
    }

    NoteServiceValuesShown();  // the form's own numbers

    connect(form_->cbIpMode, &QComboBox::activated, this, [this](int) { cbIpModeChange(); });
    connect(form_->bsSkinSpeedButton2, &QToolButton::clicked, this, [this] { bsSkinSpeedButton2Click(); });
    connect(form_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(form_->bsSkinSpeedButton, &QToolButton::clicked, this, [this] { bsSkinSpeedButtonClick(); });

    // The window sees key strokes before its controls.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TfrmConfiguration::~TfrmConfiguration() = default;  // releasing the model closes its connection

bool TfrmConfiguration::Connect(const std::string& address, int port, const std::string& password, bool usePassword,
                                int generation, const std::string& mac) {
    address_ = address;
    mac_ = mac;
    progress_.SetLabelNumber(-1);
    progress_.SetCancelVisible(false);
    progress_.SetInfinite(true);
    progress_.SetText(Translations.GetText("CONNECTING"));
    progress_.ShowNonModal();

    if (!session_.CreateModel(generation, generation == 1 ? host_.LibraryPathV1() : host_.LibraryPathV2())) {
        progress_.Finish();
        return false;
    }

    host_.SetVeil(true);
    ConnectCleanup cleanup(progress_, host_);

    // Open, the pause before the login, the login: the model shows what fails.
    if (!session_.OpenAndLogin(address, port, password, usePassword)) {
        cleanup.Disarm();
        progress_.Finish();
        host_.SetVeil(false);
        return false;
    }
    cleanup.Disarm();
    host_.SetVeil(false);
    progress_.Finish();
    return true;
}

bool TfrmConfiguration::LoadSettings() {
    if (!session_.Read()) return false;  // after the "TIME_OUT" box
    FillFields(true);
    SetAddressFieldsEnabled(form_->cbIpMode->currentIndex() != kEntryDhcp, false);
    return true;
}

void TfrmConfiguration::RestartDevice() {
    const bool sent = session_.Restart();
    LogChange("restart", {}, sent, sent ? "restarted" : "failed", sent ? "" : kRestartNotSent);
}

void TfrmConfiguration::LogChange(const char* verb, std::vector<config::SettingChange> changes, bool restart,
                                  const char* result, std::string error) {
    config::ChangeLog* log = host_.LogOfChanges();
    if (log == nullptr) return;
    log->Append({config::kToolWindow, verb, mac_, address_, session_.Generation(), std::move(changes), restart, result,
                 std::move(error)});
}

void TfrmConfiguration::FillFields(bool withModelAndFirmware) {
    const config::ConfigMemo& s = session_.Device();
    if (withModelAndFirmware) {
        form_->lbModelName->setText(Shown(s.GetModelName()));
        form_->lbFirmware->setText(Shown(s.GetFirmwareVersion()));
    }
    // A longer name than the field allows to type is shown whole, so that a
    // save does not cut the converter's name short.
    const QString name = Shown(s.GetDeviceName());
    form_->edDeviceName->setMaxLength(std::max(kDeviceNameLength, static_cast<int>(name.size())));
    form_->edDeviceName->setText(name);
    form_->cbIpMode->setCurrentIndex(s.GetIpMode());
    form_->edIpAddress->setText(Shown(s.GetIpAddress()));
    form_->edSubNetMask->setText(Shown(s.GetNetmask()));
    form_->edGateway->setText(Shown(s.GetGateway()));
    form_->edCommandPort->setText(QString::number(s.GetCommandPort()));
    form_->edListenPort->setText(QString::number(s.GetListenPort()));
    form_->gbIpFiltering->setChecked(s.GetIpFilter());
    form_->edStartIp->setText(Shown(s.GetFilterStartIp()));
    form_->edEndIp->setText(Shown(s.GetFilterEndIp()));
    form_->edBaudrate->setValue(s.GetBaudRate());
    form_->edPackTimeout->setValue(s.GetPackTimeout());
    NoteServiceValuesShown();
}

void TfrmConfiguration::NoteServiceValuesShown() {
    shownBaudRate_ = form_->edBaudrate->value();
    shownPackTimeout_ = form_->edPackTimeout->value();
}

void TfrmConfiguration::SetAddressFieldsEnabled(bool enabled, bool withLabels) {
    form_->edIpAddress->setEnabled(enabled);
    form_->edSubNetMask->setEnabled(enabled);
    form_->edGateway->setEnabled(enabled);
    if (withLabels) {
        form_->Label7->setEnabled(enabled);
        form_->Label8->setEnabled(enabled);
        form_->Label9->setEnabled(enabled);
    }
}

// The IP mode picked: DHCP disables the three address fields and their labels.
void TfrmConfiguration::cbIpModeChange() {
    const int entry = form_->cbIpMode->currentIndex();
    if (entry == kEntryDhcp) SetAddressFieldsEnabled(false, true);
    else if (entry == kEntryStatic) SetAddressFieldsEnabled(true, true);
}

std::string TfrmConfiguration::FieldText(const QLineEdit* edit) const { return edit->text().toStdString(); }

config::SettingsInput TfrmConfiguration::Fields() const {
    config::SettingsInput input;
    input.deviceName = FieldText(form_->edDeviceName);
    input.ipMode = form_->cbIpMode->currentIndex();
    input.ipAddress = FieldText(form_->edIpAddress);
    input.netmask = FieldText(form_->edSubNetMask);
    input.gateway = FieldText(form_->edGateway);
    input.commandPort = FieldText(form_->edCommandPort);
    input.listenPort = FieldText(form_->edListenPort);
    input.ipFilter = form_->gbIpFiltering->isChecked();
    input.filterStartIp = FieldText(form_->edStartIp);
    input.filterEndIp = FieldText(form_->edEndIp);
    // The service panel's numbers are the converter's own unless the user
    // changed them: a number the window put there is never written back.
    const int baudRate = form_->edBaudrate->value();
    const int packTimeout = form_->edPackTimeout->value();
    if (baudRate != shownBaudRate_) input.baudRate = static_cast<std::uint32_t>(baudRate);  // the wire's 32 bits
    if (packTimeout != shownPackTimeout_) input.packTimeout = packTimeout;
    input.oldPassword = FieldText(form_->edOldPass);
    input.newPassword = FieldText(form_->edNewPass);
    input.retypedPassword = FieldText(form_->edRePass);
    return input;
}

bool TfrmConfiguration::ValidateFields() { return session_.Validate(Fields()); }

bool TfrmConfiguration::WriteChanges() { return session_.Write(Fields()); }

// Save to Module: validate, write what changed, restart the converter, search
// again. The save is logged once, with what it wrote and how it ended.
void TfrmConfiguration::bsSkinSpeedButton2Click() {
    if (!ValidateFields()) return;
    auto changes = config::ChangedSettings(session_.Device(), session_.Desired(Fields()), session_.Generation());
    if (!WriteChanges()) {
        LogChange("configuration", std::move(changes), false, "failed", WriteFailure(session_.LastErrorKey()));
        return;
    }
    dm_.MsgBox(Translations.GetText("SAVE_DATA"), std::string(), ports::MsgKind::Confirmation,
               ports::kMsgOk, 0);
    dm_.MsgBox(Translations.GetText("REBOOT"), std::string(), ports::MsgKind::Confirmation,
               ports::kMsgOk, 0);
    const bool restarted = session_.Restart();
    LogChange("configuration", std::move(changes), restarted, restarted ? "restarted" : "written",
              restarted ? "" : kRestartNotSent);
    hide();
    close();
    host_.WaitAfterRestart();
    host_.NewSearch();
}

// Cancel: closes the window, nothing written.
void TfrmConfiguration::Button1Click() { close(); }

// Reset (a button never shown): every field back to what the converter said.
void TfrmConfiguration::bsSkinSpeedButtonClick() {
    FillFields(false);
    form_->edOldPass->clear();
    form_->edNewPass->clear();
    form_->edRePass->clear();
}

void TfrmConfiguration::FormClose() {
    ClearFields();
    session_.Close();  // forgets the login password and a requested change, closes the connection
}

void TfrmConfiguration::ClearFields() {
    form_->lbFirmware->clear();
    for (QLineEdit* edit : {form_->edCommandPort, form_->edDeviceName, form_->edIpAddress, form_->edGateway,
                            form_->edListenPort, form_->edSubNetMask, form_->edStartIp, form_->edEndIp,
                            form_->edOldPass, form_->edNewPass, form_->edRePass}) {
        edit->clear();
    }
    form_->edDeviceName->setMaxLength(kDeviceNameLength);
    form_->cbIpMode->setCurrentIndex(kEntryStatic);
    form_->gbIpFiltering->setChecked(false);
    form_->edBaudrate->setValue(0);
    form_->edPackTimeout->setValue(0);
    NoteServiceValuesShown();
}

bool TfrmConfiguration::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape) {
        if (held == Qt::NoModifier) Button1Click();
        return true;  // with a modifier held, Esc does nothing at all
    }
    // The service chord: Ctrl+Alt+F7, and Ctrl+Shift+F7 for the desktops
    // whose keymap turns Ctrl+Alt+F7 into a switch to another virtual
    // terminal before any window sees it (X11 on Linux does).
    if (key == Qt::Key_F7 &&
        (held == (Qt::ControlModifier | Qt::AltModifier) || held == (Qt::ControlModifier | Qt::ShiftModifier))) {
        form_->bsSkinPanel1->setVisible(true);
        return true;
    }
    return false;
}

bool TfrmConfiguration::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConfiguration::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event->key(), event->modifiers())) return;
    QDialog::keyPressEvent(event);
}

void TfrmConfiguration::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmConfiguration::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace corvane::ui
