// The configuration models as the running program makes them: bound to a
// transport library file, speaking through the data module's message box.
#pragma once

#include <memory>

#include "platform/message_box.h"
#include "ui/window_ports.h"

namespace corvane::app {
class TdmGlobal;
}
namespace corvane::platform {
class Clock;
class EventPump;
}  // namespace corvane::platform

namespace corvane::ui {

// The data module's message box behind the platform interface.
class DataModuleMessages final : public platform::MessageBox {
public:
    explicit DataModuleMessages(app::TdmGlobal& dm) : dm_(dm) {}
    unsigned Show(const std::string& text, const std::string& caption, platform::MsgKind kind, unsigned buttons,
                  int helpContext) override;

private:
    app::TdmGlobal& dm_;
};

// The system's own plain message box (not skinned, not translated).
class PlainMessageBox final : public platform::MessageBox {
public:
    unsigned Show(const std::string& text, const std::string& caption, platform::MsgKind kind, unsigned buttons,
                  int helpContext) override;
};

// Generation 1: the first-generation model; any other value: the second.
// Everything passed in must outlive the models made.
ModelFactory MakeModelFactory(app::TdmGlobal& dm, platform::MessageBox& messages, platform::MessageBox& plain,
                              platform::EventPump& events, platform::Clock& clock);

}  // namespace corvane::ui
