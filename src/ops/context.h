// What the command line's operations talk to. One bag of services for the
// whole run (the sockets, the clock, the texts, the library files, the
// passwords), and for each operation a context over it with its own
// stand-ins for the windows and its own configuration models: the main
// thread has one, each job has one. Everything is borrowed and outlives the
// operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "config/config_session.h"
#include "lang/language.h"
#include "ops/found_converter.h"
#include "platform/net/sockets.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/progress_view.h"

namespace corvane::config {
class ChangeLog;
}

namespace corvane::ops {

class AnswerWaiter;
class CapturedMessages;

// The password of a protected converter; nothing when none can be had. Any
// thread may ask.
using PasswordLookup = std::function<std::optional<std::string>(const FoundConverter&)>;

// What every operation of a run shares, on any thread.
struct SharedServices {
    platform::SocketApi& sockets;
    platform::Clock& clock;
    ports::EventPump& events;
    const lang::Language& mainTexts;    // the main window's table: discovery's texts
    const lang::Language& configTexts;  // the configuration window's table: the models' and validation's texts
    // 0: every local address; else only this one's socket.
    std::uint32_t fromAddress = 0;
    std::string libraryPathV1{};
    std::string libraryPathV2{};
    PasswordLookup password{};
    // Where the jobs' searches write their messages (a socket that cannot be
    // opened), one line each; null: nowhere.
    std::ostream* messages = nullptr;
    // Where the waits for restarted converters go, shared by the jobs of a
    // run; null: each wait is a search of its own.
    AnswerWaiter* answers = nullptr;
    // Set when the user no longer waits for the converters under way (a
    // second Ctrl+C): the jobs' waits end at once. Null: never.
    const std::atomic<bool>* stopWaiting = nullptr;
    // Ends the program at once, for jobs that could not be stopped in time
    // (a connection still being made): never returns. Empty: the jobs are
    // waited for however long they take.
    std::function<void()> abandon{};
    // Where every write and restart is logged (config/change_log.h), and the
    // verb the log names ("set", "apply", "bus find-speed", ...; empty: the
    // operation's own). Null: nothing is logged.
    config::ChangeLog* changeLog = nullptr;
    std::string verb{};
    // The tool the log names: empty for the command line; the window's bus
    // check runs these operations too ("window").
    std::string tool{};
};

// One operation's view of the run.
struct Context {
    SharedServices& shared;
    ports::EventPump& events;       // the run's, or a job's that nothing cancels
    ports::MessageBox& messages;    // discovery's own messages (socket failures, the list's bound)
    ports::ProgressView& progress;  // its IsCancelled is the interrupt (Ctrl+C)
    // The configuration models of this context and the box that keeps what
    // they said; null where the operation configures nothing.
    const config::ModelFactory* makeModel = nullptr;
    CapturedMessages* captured = nullptr;
};

}  // namespace corvane::ops
