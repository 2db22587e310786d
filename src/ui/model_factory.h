// The configuration models as the running program makes them: bound to a
// transport library file, speaking through the data module's message box.
#pragma once

#include <memory>

#include "ports/message_box.h"
#include "ui/configuration_host.h"

namespace corvane::app {
class TdmGlobal;
}
namespace corvane::ports {
class EventPump;
}  // namespace corvane::ports

namespace corvane::platform {
class Clock;
}  // namespace corvane::platform

namespace corvane::ui {

// The data module's message box behind the platform interface.
class DataModuleMessages final : public ports::MessageBox {
public:
    explicit DataModuleMessages(app::TdmGlobal& dm) : dm_(dm) {}
    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind, unsigned buttons,
                  int helpContext) override;

private:
    app::TdmGlobal& dm_;
};

// The system's own plain message box (not skinned, not translated).
class PlainMessageBox final : public ports::MessageBox {
public:
    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind, unsigned buttons,
                  int helpContext) override;
};

// Generation 1: the first-generation model; any other value: the second.
// Everything passed in must outlive the models made.
ModelFactory MakeModelFactory(app::TdmGlobal& dm, ports::MessageBox& messages, ports::MessageBox& plain,
                              ports::EventPump& events, platform::Clock& clock);

}  // namespace corvane::ui
