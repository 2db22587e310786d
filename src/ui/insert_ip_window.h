// TInsertIP: asks for the address of a converter that a broadcast does not reach.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "lang/language.h"

namespace Ui {
class InsertIP;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::ui {

class TInsertIP final : public QDialog {
    Q_OBJECT

public:
    explicit TInsertIP(app::TdmGlobal& dm, QWidget* parent = nullptr);
    ~TInsertIP() override;

    // The text typed, unchanged.
    std::string GetIpText() const;

    Ui::InsertIP& Form() { return *form_; }

private:
    std::unique_ptr<Ui::InsertIP> form_;
    lang::Language translations_;
};

}  // namespace corvane::ui
