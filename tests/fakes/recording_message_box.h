// A message box that records every message instead of showing it, and
// answers with a chosen button.
#pragma once

#include <string>
#include <vector>

#include "ports/message_box.h"

namespace corvane::fakes {

struct ShownMessage {
    std::string text;
    std::string caption;
    ports::MsgKind kind;
    unsigned buttons;
    int helpContext;
};

class RecordingMessageBox final : public ports::MessageBox {
public:
    using Shown = ShownMessage;

    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind,
                  unsigned buttons, int helpContext) override {
        shown.push_back({text, caption, kind, buttons, helpContext});
        if (answer != 0) return answer;
        return (buttons & ports::kMsgOk) ? ports::kMsgOk : (buttons & (~buttons + 1));
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : shown) texts.push_back(m.text);
        return texts;
    }

    std::vector<ShownMessage> shown;
    unsigned answer = 0;  // 0: OK when offered, else the first button offered
};

}  // namespace corvane::fakes
