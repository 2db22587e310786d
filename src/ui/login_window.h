// TfrmLogin: asks for a converter's password before connecting.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "lang/language.h"

namespace Ui {
class frmLogin;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::ui {

inline constexpr const char* kEmptyPasswordMessage = " Senha não pose ser nula";

class TfrmLogin final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmLogin(app::TdmGlobal& dm, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // The text of the last accepted OK.
    std::string GetPassword() const { return password_; }

    Ui::frmLogin& Form() { return *form_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ButtonClick();

    app::TdmGlobal& dm_;
    std::unique_ptr<Ui::frmLogin> form_;
    lang::Language translations_;
    std::string password_;
};

}  // namespace corvane::ui
