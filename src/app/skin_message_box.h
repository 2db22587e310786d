// The program's message box: a modal Qt message box whose buttons and default
// captions speak the run's language (Qt's own English when the skin has no
// texts). The kind chooses the icon.
#pragma once

#include <QMessageBox>
#include <QString>

#include "app/skin_texts.h"
#include "ports/message_box.h"

namespace corvane::app {

// A message box that opens in front of every window of the program: owned by
// the window in front (so that window managers keep it above that one), a
// window that stays on top whenever that one does, centred on the desktop,
// active, with the keyboard focus on its default button (the first button
// when none is chosen).
class FrontMessageBox : public QMessageBox {
public:
    FrontMessageBox() = default;
    // Chooses the owner, then shows the box modally.
    int exec() override;

protected:
    void showEvent(QShowEvent* event) override;
};

class SkinMessageBox final : public ports::MessageBox {
public:
    explicit SkinMessageBox(SkinTexts texts) : texts_(texts) {}

    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind,
                  unsigned buttons, int helpContext) override;

    // Builds the box (a FrontMessageBox) without showing it; the caller owns
    // it. Each button carries its MsgButtons flag in the property
    // "corvaneButton"; the first one is the default button.
    QMessageBox* Build(const std::string& text, const std::string& caption, ports::MsgKind kind,
                       unsigned buttons) const;

private:
    SkinTexts texts_;
};

}  // namespace corvane::app
