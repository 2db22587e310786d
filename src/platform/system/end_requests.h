// Requests from outside the program to end it: SIGTERM, SIGINT and SIGHUP on
// POSIX; on Windows the console's Ctrl+C, Ctrl+Break and close events and the
// end of the user's session (log-off, shut-down). Each is handed to the
// program, which ends in order as if the user had closed it.
#pragma once

#include <functional>
#include <memory>

namespace corvane::platform {

class EndRequestWatch {
public:
    // Called on a thread of the watch's own (never in a signal handler) with
    // the exit status the program should end with: 128 + the signal's number
    // on POSIX, as a shell reports a program ended by that signal; 0 on
    // Windows.
    using Handler = std::function<void(int exitStatus)>;

    // Starts watching; only one watch may exist at a time. On POSIX a second
    // signal of the same kind while the first is being carried out ends the
    // process at once, as the signal does by default (the next start removes
    // what that leaves behind); on Windows a request is handed on once.
    static std::unique_ptr<EndRequestWatch> Start(Handler handler);

    // Stops watching and restores the handling there was before.
    virtual ~EndRequestWatch() = default;

    // The program has finished ending in order. On Windows the system ends
    // the process as soon as a close, log-off or shut-down request has been
    // answered: the answer waits for this call (or for the system's own
    // limit). Nothing on POSIX.
    virtual void Finished() = 0;
};

}  // namespace corvane::platform
