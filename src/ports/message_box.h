// The modal message box that every message of the program goes through.
// The windows implement it with a real dialog; tests record what was shown.
#pragma once

#include <string>

namespace corvane::ports {

enum class MsgKind { Warning, Error, Information, Confirmation, Custom };

// A set of buttons, combined with |.
enum MsgButtons : unsigned {
    kMsgYes = 1u << 0,
    kMsgNo = 1u << 1,
    kMsgOk = 1u << 2,
    kMsgCancel = 1u << 3,
    kMsgAbort = 1u << 4,
    kMsgRetry = 1u << 5,
    kMsgIgnore = 1u << 6,
    kMsgAll = 1u << 7,
    kMsgNoToAll = 1u << 8,
    kMsgYesToAll = 1u << 9,
    kMsgHelp = 1u << 10,
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Shows the box and returns the button pressed (one of MsgButtons).
    virtual unsigned Show(const std::string& text, const std::string& caption, MsgKind kind,
                          unsigned buttons, int helpContext) = 0;
};

}  // namespace corvane::ports
