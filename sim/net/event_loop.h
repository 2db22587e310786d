// The simulator's single thread: poll() over the sockets its servers watch,
// plus a signalfd for SIGTERM and SIGINT. The discovery server watches its UDP
// socket here; the TCP command side watches its listening and connection
// sockets on the same loop, so the two sides share the converter list without locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace corvane::sim {

class EventLoop {
public:
    using Handler = std::function<void()>;

    // Blocks SIGTERM and SIGINT for the process and takes them through a
    // signalfd instead; throws std::system_error when that fails.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls `on_readable` whenever `fd` is readable. A handler may watch or
    // unwatch descriptors, its own included.
    void Watch(int fd, Handler on_readable);
    void Unwatch(int fd);

    // Calls `handler` once, `delay` from now; returns an id for Cancel.
    std::uint64_t After(std::chrono::milliseconds delay, Handler handler);
    // Forgets a timer that has not fired yet; nothing for any other id.
    void Cancel(std::uint64_t timer);

    // Dispatches until SIGTERM or SIGINT arrives; returns that signal's number.
    int Run();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Timer {
        TimePoint due;
        Handler handler;
    };

    // Milliseconds until the next timer is due (0 when overdue), -1 when none.
    int PollTimeout() const;
    void FireDueTimers();

    int signal_fd_ = -1;
    std::map<int, Handler> handlers_;
    std::map<std::uint64_t, Timer> timers_;  // by id, ids in order of creation
    std::uint64_t next_timer_ = 1;
};

}  // namespace corvane::sim
