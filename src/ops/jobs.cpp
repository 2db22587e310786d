#include "ops/jobs.h"

#include <thread>
#include <vector>

namespace corvane::ops {

unsigned Job::Messages::Show(const std::string& text, const std::string& caption, ports::MsgKind, unsigned, int) {
    static std::mutex mutex;
    if (out_ != nullptr) {
        std::lock_guard lock(mutex);
        *out_ << caption << ": " << text << '\n';
    }
    return ports::kMsgOk;
}

Job::Job(SharedServices& shared)
    : messages_(shared.messages),
      events_(shared.events),
      makeModel_(config::MakeModelFactory(captured_, captured_, shared.events, shared.clock,
                                          [this](const std::string& message, const std::string&) {
                                              captured_.Show(message, {}, ports::MsgKind::Error, ports::kMsgOk, 0);
                                          })),
      context_{shared, events_, messages_, progress_, &makeModel_, &captured_} {}

std::size_t RunJobs(SharedServices& shared, std::size_t count, int jobs, const std::atomic<bool>& stopStarting,
                    const std::function<void(std::size_t, Job&)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> started{0};
    auto worker = [&] {
        Job job(shared);
        for (;;) {
            if (stopStarting.load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            started.fetch_add(1);
            work(i, job);
        }
    };
    const std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
    if (threads <= 1) {
        worker();
        return started.load();
    }
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    return started.load();
}

ProgressLine::ProgressLine(std::ostream& out, bool shown, std::size_t total) : out_(out), shown_(shown), total_(total) {}

void ProgressLine::Done(bool failed) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (failed) ++failed_;
    if (shown_) out_ << '\r' << done_ << '/' << total_ << " done, " << failed_ << " failed" << std::flush;
}

void ProgressLine::End() {
    std::lock_guard lock(mutex_);
    if (shown_ && done_ > 0) out_ << '\n';
}

}  // namespace corvane::ops
