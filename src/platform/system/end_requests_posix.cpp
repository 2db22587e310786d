// The signals are turned into bytes on a pipe (writing to a pipe is one of
// the few things a signal handler may do); a thread of the watch reads them
// and calls the program's handler outside the signal's context.
#include "platform/system/end_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace corvane::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStop = 0;  // no signal has the number 0

std::atomic<int> g_writeEnd{-1};
std::atomic<bool> g_requested[NSIG];

void OnEndSignal(int sig) {
    const int savedErrno = errno;
    if (g_requested[sig].exchange(true)) {
        // Asked again while the program is ending: end now.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    } else if (const int fd = g_writeEnd.load(); fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

class PosixEndRequestWatch final : public EndRequestWatch {
public:
    PosixEndRequestWatch(Handler handler, int readEnd, int writeEnd)
        : handler_(std::move(handler)), readEnd_(readEnd), writeEnd_(writeEnd) {
        for (auto& requested : g_requested) requested.store(false);
        g_writeEnd.store(writeEnd_);
        thread_ = std::thread([this] { Run(); });
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    }

    ~PosixEndRequestWatch() override {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
        const unsigned char stop = kStop;
        while (::write(writeEnd_, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        g_writeEnd.store(-1);
        ::close(writeEnd_);
        ::close(readEnd_);
    }

    void Finished() override {}

private:
    void Run() {
        for (;;) {
            unsigned char sig = kStop;
            const ssize_t n = ::read(readEnd_, &sig, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || sig == kStop) return;
            handler_(128 + sig);
        }
    }

    Handler handler_;
    int readEnd_;
    int writeEnd_;
    struct sigaction previous_[std::size(kSignals)] {};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<EndRequestWatch> EndRequestWatch::Start(Handler handler) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    // The handler never waits: a full pipe drops the byte (a request is
    // already waiting to be read then).
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixEndRequestWatch>(std::move(handler), ends[0], ends[1]);
}

}  // namespace corvane::platform
