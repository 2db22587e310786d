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
#include "discovery/ports.h"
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
    ConnectCleanup(discovery::ProgressView& progress, ConfigurationHost& host) : progress_(progress), host_(host) {}
    ~ConnectCleanup() {
        if (!armed_) return;
        progress_.Finish();
        host_.SetVeil(false);
    }
    ConnectCleanup(const ConnectCleanup&) = delete;
    ConnectCleanup& operator=(const ConnectCleanup&) = delete;
    void Disarm() { armed_ = false; }

private:
    discovery::ProgressView& progress_;
    ConfigurationHost& host_;
    bool armed_ = true;
};

}  // namespace

TfrmConfiguration::TfrmConfiguration(app::TdmGlobal& dm, discovery::ProgressView& progress,
                                     ConfigurationHost& host, ModelFactory makeModel, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      dm_(dm),
      progress_(progress),
      host_(host),
      makeModel_(std::move(makeModel)),
      pause_(PauseWithEvents),
      form_(std::make_unique<Ui::frmConfiguration>()),
      Translations(lang::ConfigWindowTexts(), dm.LanguageNumber()) {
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

bool TfrmConfiguration::Connect(const std::string& address, int port, const std::string& password,
                                bool usePassword, int generation) {
    progress_.SetLabelNumber(-1);
    progress_.SetCancelVisible(false);
    progress_.SetInfinite(true);
    progress_.SetText(Translations.GetText("CONNECTING"));
    progress_.ShowNonModal();

    Generation = generation;
    Model.reset();
    Model = makeModel_(generation, generation == 1 ? host_.LibraryPathV1() : host_.LibraryPathV2());
    if (!Model) {
        progress_.Finish();
        return false;
    }
    Model->SetLanguage(&Translations);

    host_.SetVeil(true);
    ConnectCleanup cleanup(progress_, host_);

    if (!Model->Open(address, port, kConnectTimeoutMs)) {
        cleanup.Disarm();
        progress_.Finish();
        host_.SetVeil(false);
        return false;
    }
    pause_(kLoginDelayMs);
    if (!Model->Login(password, usePassword)) {
        cleanup.Disarm();
        progress_.Finish();
        host_.SetVeil(false);
        return false;
    }
    LoginPassword = password;
    cleanup.Disarm();
    host_.SetVeil(false);
    progress_.Finish();
    return true;
}

bool TfrmConfiguration::LoadSettings() {
    if (!Model || !Model->ReadSettings(DeviceSettings)) {
        ShowErrorBox(Translations.GetText("TIME_OUT"));
        return false;
    }
    FillFields(true);
    SetAddressFieldsEnabled(form_->cbIpMode->currentIndex() != kEntryDhcp, false);
    return true;
}

void TfrmConfiguration::RestartDevice() {
    if (Model) Model->Restart();
}

void TfrmConfiguration::FillFields(bool withModelAndFirmware) {
    const config::ConfigMemo& s = DeviceSettings;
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

void TfrmConfiguration::cbIpModeChange() {
    const int entry = form_->cbIpMode->currentIndex();
    if (entry == kEntryDhcp) SetAddressFieldsEnabled(false, true);
    else if (entry == kEntryStatic) SetAddressFieldsEnabled(true, true);
}

std::string TfrmConfiguration::FieldText(const QLineEdit* edit) const { return edit->text().toStdString(); }

void TfrmConfiguration::ShowErrorBox(const std::string& text) {
    dm_.MsgBox(text, Translations.GetText("ERROR"), ports::MsgKind::Error, ports::kMsgOk, 0);
}

void TfrmConfiguration::ShowWrongValue(std::string_view fieldKey) {
    ShowErrorBox(Translations.GetText("WRONG_VALUE") + Translations.GetText(fieldKey));
}

bool TfrmConfiguration::ValidateFields() {
    using config::ConfigModel;
    if (form_->edDeviceName->text().isEmpty()) {
        ShowErrorBox(Translations.GetText("CANT_BE_NULL"));
        return false;
    }
    const struct {
        const QLineEdit* edit;
        const char* key;
    } addresses[] = {
        {form_->edIpAddress, "IP_ADDRESS"},
        {form_->edSubNetMask, "NETMASK"},
        {form_->edGateway, "GATEWAY"},
    };
    for (const auto& a : addresses) {
        if (!ConfigModel::IsValidIp(FieldText(a.edit), 255)) {
            ShowWrongValue(a.key);
            return false;
        }
    }
    const struct {
        const QLineEdit* edit;
        const char* key;
    } ports[] = {
        {form_->edCommandPort, "COMMAND_PORT"},
        {form_->edListenPort, "LISTEN_PORT"},
    };
    for (const auto& p : ports) {
        const long port = config::AtoL(FieldText(p.edit));
        if (port < 1 || port > 65535) {
            ShowWrongValue(p.key);
            return false;
        }
    }

    const std::string oldPass = FieldText(form_->edOldPass);
    const std::string newPass = FieldText(form_->edNewPass);
    const std::string rePass = FieldText(form_->edRePass);
    if (!newPass.empty() || !rePass.empty() || !oldPass.empty()) {
        // A converter reached without a password needs no old password.
        if (oldPass.empty() && !LoginPassword.empty()) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        // The old password is checked by the converter itself; the model
        // shows its own message first.
        if (!oldPass.empty() && (!Model || !Model->Login(oldPass, true))) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        if (newPass != rePass) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        // Stays requested for later saves until the window closes.
        ChangePassword = true;
    }

    if (form_->gbIpFiltering->isChecked()) {
        if (!ConfigModel::IsValidIp(FieldText(form_->edStartIp), 254)) {
            ShowWrongValue("START_IP");
            return false;
        }
        if (!ConfigModel::IsValidIp(FieldText(form_->edEndIp), 254)) {
            ShowWrongValue("END_IP");
            return false;
        }
    }
    return true;
}

bool TfrmConfiguration::WriteChanges() {
    if (!Model) return false;
    config::ConfigMemo desired;
    desired.SetCommandPort(static_cast<std::int32_t>(config::AtoL(FieldText(form_->edCommandPort))));
    desired.SetDeviceName(FieldText(form_->edDeviceName));
    desired.SetIpMode(form_->cbIpMode->currentIndex());
    desired.SetIpAddress(FieldText(form_->edIpAddress));
    desired.SetGateway(FieldText(form_->edGateway));
    desired.SetIpFilter(form_->gbIpFiltering->isChecked());
    desired.SetListenPort(static_cast<std::int32_t>(config::AtoL(FieldText(form_->edListenPort))));
    desired.SetNetmask(FieldText(form_->edSubNetMask));
    desired.SetFilterStartIp(FieldText(form_->edStartIp));
    desired.SetFilterEndIp(FieldText(form_->edEndIp));
    desired.SetPasswordEnabled(!LoginPassword.empty());
    // The service panel's numbers are the converter's own unless the user
    // changed them: a number the window put there is never written back.
    const int baudRate = form_->edBaudrate->value();
    const int packTimeout = form_->edPackTimeout->value();
    desired.SetBaudRate(baudRate != shownBaudRate_ ? baudRate : DeviceSettings.GetBaudRate());
    desired.SetPackTimeout(packTimeout != shownPackTimeout_ ? packTimeout : DeviceSettings.GetPackTimeout());

    if (ChangePassword) {
        const std::string newPass = FieldText(form_->edNewPass);
        desired.SetPassword(newPass);
        desired.SetPasswordEnabled(true);
        // An empty new password switches the protection off. Only the
        // second-generation protocol can do that; it serves every
        // generation other than 1, so the rule holds for all of them:
        // otherwise protection would be switched on without a password
        // the user knows.
        if (Generation != 1 && newPass.empty()) desired.SetPasswordEnabled(false);
    } else {
        desired.SetPassword(std::string());
    }
    return Model->WriteSettings(DeviceSettings, desired);
}

void TfrmConfiguration::bsSkinSpeedButton2Click() {
    if (!ValidateFields()) return;
    if (!WriteChanges()) return;
    dm_.MsgBox(Translations.GetText("SAVE_DATA"), std::string(), ports::MsgKind::Confirmation,
               ports::kMsgOk, 0);
    dm_.MsgBox(Translations.GetText("REBOOT"), std::string(), ports::MsgKind::Confirmation,
               ports::kMsgOk, 0);
    RestartDevice();
    hide();
    close();
    host_.WaitAfterRestart();
    host_.NewSearch();
}

void TfrmConfiguration::Button1Click() { close(); }

void TfrmConfiguration::bsSkinSpeedButtonClick() {
    FillFields(false);
    form_->edOldPass->clear();
    form_->edNewPass->clear();
    form_->edRePass->clear();
}

void TfrmConfiguration::FormClose() {
    ClearFields();
    Model.reset();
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
    LoginPassword.clear();
    ChangePassword = false;
}

bool TfrmConfiguration::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape) {
        if (held == Qt::NoModifier) Button1Click();
        return true;  // with a modifier held, Esc does nothing at all
    }
    if (key == Qt::Key_F7 && held == (Qt::ControlModifier | Qt::AltModifier)) {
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
