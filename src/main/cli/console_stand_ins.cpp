/*
 * Prints messages and progress as text, and waits for sockets in slices so that a cancel is
 * noticed.
 */
#include "main/cli/console_stand_ins.h"

#include <algorithm>
#include <ostream>

namespace corvane::cli {

unsigned ConsoleMessageBox::Show(const std::string& text, const std::string& caption, ports::MsgKind, unsigned buttons,
                                 int) {
    out_ << caption << ": " << text << '\n';
    // The lowest set bit wins; a mask of 0 ends the loop once the bit is shifted out.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (buttons & bit) return bit;
    }
    return ports::kMsgOk;
}

void ConsoleProgress::ShowNonModal() {
    if (shown_) out_ << text_ << std::endl;
}

void ConsoleProgress::Finish() {}

bool NoEvents::WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs, const std::function<bool()>& done) {
    if (sockets.empty()) return false;
    int left = std::max(timeoutMs, 0);
    do {
        // With `done`, 250 ms is waited as 100, 100 and 50; without it, in one piece.
        const int slice = done ? std::min(left, kCancelCheckMs) : left;
        if (sockets_.WaitReadable(sockets, slice)) return true;
        left -= slice;
    } while (left > 0 && !(done && done()));
    return true;
}

}  // namespace corvane::cli
