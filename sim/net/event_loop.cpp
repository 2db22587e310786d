/*
 * Dispatches descriptors, timers and stop signals from one thread. Run rebuilds the poll set each
 * round from the signalfd and the watched descriptors, sleeps no longer than the next timer
 * allows, then looks at the signal, the ready descriptors and the due timers, in that order.
 * Handlers may change both maps while they run, so each is looked up again just before its call.
 */
#include "sim/net/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace corvane::sim {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

EventLoop::EventLoop() {
    const sigset_t stop = StopSignals();
    // A signalfd receives only signals that are blocked; left unblocked, SIGTERM would end the
    // process by its default action.
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "blocking SIGTERM and SIGINT");
    }
    signal_fd_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

EventLoop::~EventLoop() { ::close(signal_fd_); }

void EventLoop::Watch(int fd, Handler on_readable) { handlers_[fd] = std::move(on_readable); }

void EventLoop::Unwatch(int fd) { handlers_.erase(fd); }

std::uint64_t EventLoop::After(std::chrono::milliseconds delay, Handler handler) {
    const std::uint64_t id = next_timer_++;
    timers_[id] = Timer{std::chrono::steady_clock::now() + delay, std::move(handler)};
    return id;
}

void EventLoop::Cancel(std::uint64_t timer) { timers_.erase(timer); }

int EventLoop::PollTimeout() const {
    if (timers_.empty()) return -1;
    TimePoint first = TimePoint::max();
    for (const auto& [id, timer] : timers_) first = std::min(first, timer.due);
    // Rounded up so that poll does not wake early: with 0.4 ms left, rounding down would give 0
    // and spin until the timer is due. Overdue timers are raised to 0, as a negative timeout makes
    // poll wait without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void EventLoop::FireDueTimers() {
    // Due timers in order of creation; a handler may add or cancel timers.
    const TimePoint now = std::chrono::steady_clock::now();
    // Ids are gathered first because handlers may change the map. A timer created by a handler,
    // even with no delay, waits for the next round.
    std::vector<std::uint64_t> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= now) due.push_back(id);
    }
    for (const std::uint64_t id : due) {
        const auto found = timers_.find(id);
        if (found == timers_.end()) continue;
        const Handler handler = std::move(found->second.handler);
        timers_.erase(found);
        handler();
    }
}

int EventLoop::Run() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.assign(1, pollfd{signal_fd_, POLLIN, 0});
        for (const auto& [fd, handler] : handlers_) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), PollTimeout()) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        signalfd_siginfo info{};
        if ((polled[0].revents & POLLIN) != 0 && ::read(signal_fd_, &info, sizeof info) == sizeof info) {
            return static_cast<int>(info.ssi_signo);
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            // Errors and hang-ups count as well as POLLIN; the handler learns of them when it
            // reads.
            if (polled[i].revents == 0) continue;
            // Looked up again: an earlier handler of this round may have unwatched it.
            const auto found = handlers_.find(polled[i].fd);
            if (found == handlers_.end()) continue;
            // A copy, because a handler that unwatches its own descriptor destroys the function
            // stored in the map while it runs.
            const Handler handler = found->second;
            handler();
        }
        FireDueTimers();
    }
}

}  // namespace corvane::sim
