// corvane-cli's Ctrl+C: see verb_kit.h.
#include <csignal>

#include "main/cli/verb_kit.h"
#include "platform/system/console.h"

namespace corvane::cli {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gStopWaiting{false};

namespace {

extern "C" void OnInterrupt(int) {
    // exchange returns the old value, so only the first Ctrl+C enters this branch; the next one
    // goes on to give up waiting.
    if (!gInterrupted.exchange(true)) {
        platform::WriteToStandardErrorNow(
            "\ninterrupted: no further converter is started; those under way are finished "
            "(Ctrl+C again stops waiting for them)\n");
        std::signal(SIGINT, OnInterrupt);  // where a handler lasts for one signal only
        return;
    }
    // Set in addition to gInterrupted, which stays true.
    gStopWaiting.store(true);
    platform::WriteToStandardErrorNow("\nnot waiting any more: what was done so far is reported\n");
    // With the default action back, a third Ctrl+C ends the process at once.
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void CatchInterrupts() { std::signal(SIGINT, OnInterrupt); }

}  // namespace corvane::cli
