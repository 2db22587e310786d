// What the command line's operations talk to: the sockets, the clock, the
// console's stand-ins for the windows, and the texts of the run's language.
// Everything is borrowed and outlives the operations.
#pragma once

#include <atomic>

#include "discovery/ports.h"
#include "lang/language.h"
#include "platform/net/sockets.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

namespace corvane::ops {

class AnswerWaiter;

struct Context {
    platform::SocketApi& sockets;
    platform::Clock& clock;
    ports::EventPump& events;
    ports::MessageBox& messages;        // discovery's own messages (socket failures, the list's bound)
    discovery::ProgressView& progress;  // its IsCancelled is the interrupt (Ctrl+C)
    const lang::Language& mainTexts;    // the main window's table: discovery's texts
    const lang::Language& configTexts;  // the configuration window's table: the models' and validation's texts
    // 0: every local address; else only this one's socket.
    std::uint32_t fromAddress = 0;
    // Where the waits for restarted converters go, shared by the jobs of a
    // run; null: each wait is a search of its own.
    AnswerWaiter* answers = nullptr;
};

}  // namespace corvane::ops
