/*
 * Runs a modal password prompt that can be shown repeatedly. OK stores a non-empty text and
 * accepts; the other button rejects; both end in done, which empties the field. A rejected prompt
 * leaves the previously accepted password stored, so the result of exec decides whether
 * GetPassword applies.
 */
#include "ui/login_window.h"

#include "app/data_module.h"
#include "app/title_bar.h"
#include "app/window_placement.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "ui/cp1252_validator.h"
#include "ui_login_window.h"

namespace corvane::ui {

TfrmLogin::TfrmLogin(app::TdmGlobal& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog),
      dm_(dm),
      form_(std::make_unique<Ui::frmLogin>()),
      translations_(lang::LoginWindowTexts(), dm.LanguageNumber()) {
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kNoBorderIcons);
    setFixedSize(size());
    lang::TranslateForm(translations_, *this);
    setWindowTitle(QString::fromStdString(translations_.GetText("FRM_CAPTION")));
    form_->PasswordEdit->setValidator(new Cp1252Validator(form_->PasswordEdit));
    connect(form_->Button, &QPushButton::clicked, this, [this] { ButtonClick(); });
    connect(form_->Button1, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::showEvent(QShowEvent* event) {
    app::CentreOnDesktop(*this);  // not on the main window
    QDialog::showEvent(event);
    // Set at each show, since one window serves several prompts and focus may have stayed on a
    // button.
    form_->PasswordEdit->setFocus();
}

// OK: takes the typed password (an empty one is refused with a message).
void TfrmLogin::ButtonClick() {
    const std::string text = form_->PasswordEdit->text().toStdString();
    if (text.empty()) {
        dm_.MsgBox(kEmptyPasswordMessage, "Error", ports::MsgKind::Error, ports::kMsgOk, 0);
        // The window stays open and password_ is unchanged.
        return;
    }
    // Must precede accept, which runs done and clears the field.
    password_ = text;
    accept();
}

void TfrmLogin::done(int result) {
    form_->PasswordEdit->clear();  // the next show starts empty
    QDialog::done(result);
}

}  // namespace corvane::ui
