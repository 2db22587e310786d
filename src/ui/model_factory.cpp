#include "ui/model_factory.h"

#include <QApplication>

#include "app/data_module.h"
#include "app/skin_message_box.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/tvx_network.h"

namespace corvane::ui {

unsigned DataModuleMessages::Show(const std::string& text, const std::string& caption, ports::MsgKind kind,
                                  unsigned buttons, int helpContext) {
    return dm_.MsgBox(text, caption, kind, buttons, helpContext);
}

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
    return [&dm, &messages, &plain, &events, &clock](int generation, const std::string& libraryPath)
               -> std::unique_ptr<config::ConfigModel> {
        config::BindingServices binding{plain, events, [&dm](const std::string& message, const std::string& code) {
                                            dm.ReportError(message, code);
                                        }};
        auto network = std::make_unique<config::TvxNetwork>(libraryPath, std::move(binding));
        const config::ModelServices services{messages, clock};
        if (generation == 1) return std::make_unique<config::ConfigModelConvV1>(std::move(network), services);
        return std::make_unique<config::ConfigModelConvV2>(std::move(network), services);
    };
}

}  // namespace corvane::ui
