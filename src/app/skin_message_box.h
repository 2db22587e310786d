// The program's message box: a modal Qt message box whose buttons and default
// captions speak the run's language (Qt's own English when the skin has no
// texts). The kind chooses the icon.
#pragma once

#include <QString>

#include "app/skin_texts.h"
#include "ports/message_box.h"

class QMessageBox;

namespace corvane::app {

class SkinMessageBox final : public ports::MessageBox {
public:
    explicit SkinMessageBox(SkinTexts texts) : texts_(texts) {}

    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind,
                  unsigned buttons, int helpContext) override;

    // Builds the box without showing it; the caller owns it. Each button
    // carries its MsgButtons flag in the property "corvaneButton".
    QMessageBox* Build(const std::string& text, const std::string& caption, ports::MsgKind kind,
                       unsigned buttons) const;

private:
    SkinTexts texts_;
};

}  // namespace corvane::app
