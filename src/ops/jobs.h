// Work on many converters at once: each job (a thread) has its own
// stand-ins for the windows and its own models; the sockets, the clock, the
// texts, the library files and the passwords are shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "ops/configure.h"
#include "ops/context.h"

namespace corvane::ops {

// One job's own context over the shared services: its stand-ins for the
// windows and its own configuration models.
class Job {
public:
    explicit Job(SharedServices& shared);
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    Context& context() { return context_; }

private:
    class Messages final : public ports::MessageBox {
    public:
        explicit Messages(std::ostream* out) : out_(out) {}
        unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind, unsigned, int) override;

    private:
        std::ostream* out_;
    };
    // A job's searches and waits are not cancelled by the first Ctrl+C, which
    // only stops new converters from being started: a converter in hand is
    // finished (written, restarted, verified). Only when nobody waits any
    // more (SharedServices::stopWaiting) do they end.
    class JobProgress final : public ports::ProgressView {
    public:
        explicit JobProgress(const std::atomic<bool>* stopWaiting) : stopWaiting_(stopWaiting) {}
        bool IsCancelled() override { return stopWaiting_ != nullptr && stopWaiting_->load(); }

    private:
        const std::atomic<bool>* stopWaiting_;
    };

    // The shared pump: a wait on sockets is one sleep, cut into slices to
    // look for an end only where nobody may stop waiting.
    class SteadyEvents final : public ports::EventPump {
    public:
        SteadyEvents(ports::EventPump& shared, const std::atomic<bool>* stopWaiting)
            : shared_(shared), stopWaiting_(stopWaiting) {}
        void ProcessMessages() override { shared_.ProcessMessages(); }
        bool WaitForEvents(std::span<const std::intptr_t> sockets, int timeoutMs,
                           const std::function<bool()>&) override {
            if (stopWaiting_ == nullptr) return shared_.WaitForEvents(sockets, timeoutMs, {});
            const std::atomic<bool>* stop = stopWaiting_;
            return shared_.WaitForEvents(sockets, timeoutMs, [stop] { return stop->load(); });
        }

    private:
        ports::EventPump& shared_;
        const std::atomic<bool>* stopWaiting_;
    };

    Messages messages_;
    JobProgress progress_;
    SteadyEvents events_;
    CapturedMessages captured_;
    config::ModelFactory makeModel_;
    Context context_;
};

// Runs work(i, job) for every i below `count` on at most `jobs` threads, in
// order of i. Once `stopStarting` is set, no new i is started; the ones
// running finish. Returns how many were started.
//
// Once `shared.stopWaiting` is set the jobs' waits end; jobs that are still
// not done kGiveUpMs later (a connection being made blocks until its own
// time-out) are given up: `giveUp` writes what is known so far and
// `shared.abandon` ends the program. Without an `abandon`, they are waited
// for.
inline constexpr int kGiveUpMs = 1500;
std::size_t RunJobs(SharedServices& shared, std::size_t count, int jobs, const std::atomic<bool>& stopStarting,
                    const std::function<void(std::size_t, Job&)>& work, const std::function<void()>& giveUp = {});

// A line on a terminal that says how far a run is: "done/total, failures".
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool shown, std::size_t total);
    void Done(bool failed);
    void End();

private:
    std::mutex mutex_;
    std::ostream& out_;
    bool shown_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
};

}  // namespace corvane::ops
