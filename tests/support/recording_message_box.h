// A message box for tests: records every message and answers with a chosen button.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace corvane::testing {

class RecordingMessageBox : public platform::MessageBox {
public:
    struct Shown {
        std::string text;
        std::string caption;
        platform::MsgKind kind;
        unsigned buttons;
        int helpContext;
    };

    unsigned Show(const std::string& text, const std::string& caption, platform::MsgKind kind,
                  unsigned buttons, int helpContext) override {
        shown.push_back({text, caption, kind, buttons, helpContext});
        return answer != 0 ? answer : (buttons & platform::kMsgOk ? platform::kMsgOk : buttons & -buttons);
    }

    std::vector<Shown> shown;
    unsigned answer = 0;  // 0: OK if offered, else the first button offered
};

}  // namespace corvane::testing
