// A message box that records every message instead of showing it.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace corvane::fakes {

struct ShownMessage {
    std::string text;
    std::string caption;
    platform::MsgKind kind;
    unsigned buttons;
    int helpContext;
};

class RecordingMessageBox final : public platform::MessageBox {
public:
    unsigned Show(const std::string& text, const std::string& caption, platform::MsgKind kind,
                  unsigned buttons, int helpContext) override {
        shown.push_back({text, caption, kind, buttons, helpContext});
        return answer != 0 ? answer : platform::kMsgOk;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : shown) texts.push_back(m.text);
        return texts;
    }

    std::vector<ShownMessage> shown;
    unsigned answer = 0;  // button to report; 0 means OK
};

}  // namespace corvane::fakes
