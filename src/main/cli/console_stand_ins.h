// Console stand-ins for the windows that discovery talks to.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>

#include "platform/net/sockets.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/progress_view.h"

namespace corvane::cli {

// Messages go to the error stream; the answer is always the first button offered.
class ConsoleMessageBox final : public ports::MessageBox {
public:
    explicit ConsoleMessageBox(std::ostream& out) : out_(out) {}
    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind, unsigned buttons,
                  int helpContext) override;

private:
    std::ostream& out_;
};

// Prints the progress text once (only when `shown`: the error stream is a
// terminal); a cancel comes from the flag (set by Ctrl+C).
class ConsoleProgress final : public ports::ProgressView {
public:
    ConsoleProgress(std::ostream& out, const std::atomic<bool>& cancelFlag, bool shown = true)
        : out_(out), cancelFlag_(cancelFlag), shown_(shown) {}
    void SetLabelNumber(int) override {}
    void SetCancelVisible(bool) override {}
    void SetInfinite(bool) override {}
    void SetText(const std::string& text) override { text_ = text; }
    void ShowNonModal() override;
    bool IsCancelled() override { return cancelFlag_.load(); }
    void Finish() override;

private:
    std::ostream& out_;
    const std::atomic<bool>& cancelFlag_;
    bool shown_;
    std::string text_;
};

// No window messages: a wait for sockets is the sockets interface's own
// wait, cut into slices of kCancelCheckMs where a cancel can end it (Ctrl+C
// sets a flag; nothing wakes the wait). A wait for time alone is the
// caller's.
class NoEvents final : public ports::EventPump {
public:
    static constexpr int kCancelCheckMs = 100;
    explicit NoEvents(platform::SocketApi& sockets) : sockets_(sockets) {}
    void ProcessMessages() override {}
    bool WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs,
                       const std::function<bool()>& done = {}) override;

private:
    platform::SocketApi& sockets_;
};

}  // namespace corvane::cli
