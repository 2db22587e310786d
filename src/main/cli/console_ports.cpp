/*
 * Prints message boxes and progress as text and answers each box with the lowest button bit set,
 * or with OK when none is.
 */
#include "main/cli/console_ports.h"

#include <ostream>

namespace corvane::cli {

unsigned ConsoleMessageBox::Show(const std::string& text, const std::string& caption,
                                 ports::MsgKind, unsigned buttons, int) {
    out_ << caption << ": " << text << '\n';
    // Buttons 6 (binary 110) give 2.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (buttons & bit) return bit;
    }
    return ports::kMsgOk;
}

void ConsoleProgress::ShowNonModal() {
    if (shown_) out_ << text_ << std::endl;
}

void ConsoleProgress::Finish() {}

}  // namespace corvane::cli
