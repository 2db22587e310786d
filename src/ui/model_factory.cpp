/*
 * Adapts the data module and a stock Qt box to the message interface, and hands config's model
 * factory what it needs, with the data module reduced to an error callback.
 */
#include "ui/model_factory.h"

#include <QApplication>

#include "app/data_module.h"
#include "app/skin_message_box.h"
#include "config/config_session.h"

namespace corvane::ui {

unsigned DataModuleMessages::Show(const std::string& text, const std::string& caption, ports::MsgKind kind,
                                  unsigned buttons, int helpContext) {
    return dm_.MsgBox(text, caption, kind, buttons, helpContext);
}

// Kind, buttons and help context are ignored: even a call asking for other buttons shows OK alone
// and gets kMsgOk back, however the user closes the box.
unsigned PlainMessageBox::Show(const std::string& text, const std::string& caption, ports::MsgKind,
                               unsigned, int) {
    app::FrontMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return ports::kMsgOk;
}

ModelFactory MakeModelFactory(app::TdmGlobal& dm, ports::MessageBox& messages, ports::MessageBox& plain,
                              ports::EventPump& events, platform::Clock& clock) {
    // The lambda refers to the caller's data module, not to this function's parameter, so it stays
    // valid after the return.
    return config::MakeModelFactory(messages, plain, events, clock,
                                    [&dm](const std::string& message, const std::string& code) {
                                        dm.ReportError(message, code);
                                    });
}

}  // namespace corvane::ui
