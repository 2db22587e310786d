#include "sim/net/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "blocking SIGTERM and SIGINT");
    }
    signal_fd_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

EventLoop::~EventLoop() { ::close(signal_fd_); }

void EventLoop::Watch(int fd, Handler on_readable) { handlers_[fd] = std::move(on_readable); }

void EventLoop::Unwatch(int fd) { handlers_.erase(fd); }

int EventLoop::Run() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.assign(1, pollfd{signal_fd_, POLLIN, 0});
        for (const auto& [fd, handler] : handlers_) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        signalfd_siginfo info{};
        if ((polled[0].revents & POLLIN) != 0 && ::read(signal_fd_, &info, sizeof info) == sizeof info) {
            return static_cast<int>(info.ssi_signo);
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            // Looked up again: an earlier handler of this round may have unwatched it.
            const auto found = handlers_.find(polled[i].fd);
            if (found == handlers_.end()) continue;
            const Handler handler = found->second;
            handler();
        }
    }
}

}  // namespace corvane::sim
