/*
 * Spreads numbered pieces of work over a pool of threads and shows how far they are. Each thread
 * builds one Job and keeps it for the indexes it draws from a shared counter, so no index is run
 * twice. The calling thread sleeps until the `running` count, guarded by `mutex`, is zero, and
 * then joins the pool.
 */
#include "ops/jobs.h"

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

namespace corvane::ops {

unsigned Job::Messages::Show(const std::string& text, const std::string& caption, ports::MsgKind, unsigned, int) {
    // Static, because each job has its own Messages while their streams may be the same one.
    static std::mutex mutex;
    if (out_ != nullptr) {
        std::lock_guard lock(mutex);
        *out_ << caption << ": " << text << '\n';
    }
    return ports::kMsgOk;
}

// Members are built in the order they are declared, so context_ comes last: it takes the ones
// before it. The error callback holds `this`, which is why a Job must not be copied.
Job::Job(SharedServices& shared)
    : messages_(shared.messages),
      progress_(shared.stopWaiting),
      events_(shared.events, shared.stopWaiting),
      makeModel_(config::MakeModelFactory(
          captured_, captured_, shared.events, shared.clock,
          [this](const std::string& message, const std::string&) {
              captured_.Show(message, {}, ports::MsgKind::Error, ports::kMsgOk, 0);
          },
          [stop = shared.stopWaiting] { return stop != nullptr && stop->load(); })),
      context_{shared, events_, messages_, progress_, &makeModel_, &captured_} {}

std::size_t RunJobs(SharedServices& shared, std::size_t count, int jobs, const std::atomic<bool>& stopStarting,
                    const std::function<void(std::size_t, Job&)>& work, const std::function<void()>& giveUp) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> started{0};
    std::mutex mutex;
    std::condition_variable workerEnded;
    std::size_t running = 0;
    auto worker = [&] {
        {
            // The inner scope destroys the Job before `running` drops, so a count of zero means
            // that no Job is left.
            Job job(shared);
            for (;;) {
                if (stopStarting.load()) break;
                const std::size_t i = next.fetch_add(1);
                if (i >= count) break;
                started.fetch_add(1);
                work(i, job);
            }
        }
        std::lock_guard lock(mutex);
        --running;
        workerEnded.notify_all();
    };
    // With 3 pieces and 8 jobs, 3 threads start; jobs of 0 or less count as 1.
    const std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    // Set before the first thread starts, since a quick worker may lower it at once.
    running = threads;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    // The jobs end by themselves, or, once nobody waits for them, soon
    // after; those that do not are given up with the program.
    std::unique_lock lock(mutex);
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    while (running > 0) {
        if (!giveUpAt && shared.stopWaiting != nullptr && shared.stopWaiting->load() && shared.abandon) {
            giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
        }
        if (giveUpAt && std::chrono::steady_clock::now() >= *giveUpAt) {
            lock.unlock();
            if (giveUp) giveUp();
            shared.abandon();  // never returns: the jobs still running go with the program
        }
        // Setting stopWaiting notifies nobody here, so the wait ends every 100 ms to look at it.
        workerEnded.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    for (std::thread& t : pool) t.join();
    return started.load();
}

ProgressLine::ProgressLine(std::ostream& out, bool shown, std::size_t total) : out_(out), shown_(shown), total_(total) {}

void ProgressLine::Done(bool failed) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (failed) ++failed_;
    // The carriage return redraws the line in place; the counts never shrink, so the new text
    // covers the old.
    if (shown_) out_ << '\r' << done_ << '/' << total_ << " done, " << failed_ << " failed" << std::flush;
}

void ProgressLine::End() {
    std::lock_guard lock(mutex_);
    if (shown_ && done_ > 0) out_ << '\n';
}

}  // namespace corvane::ops
