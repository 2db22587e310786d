// Requests from outside to end the program reach it on a thread of the
// watch, never inside a signal handler; the answer to the system waits for
// the program's orderly end where the system ends the process right after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/end_requests.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <csignal>
#include <mutex>
#endif

namespace corvane::platform {
namespace {

// Waits (bounded) until `done` holds.
template <typename Done>
bool Eventually(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

#ifndef _WIN32

TEST(EndRequestWatch, EachSignalIsHandedOnWithTheStatusAShellReports) {
    std::mutex mutex;
    std::vector<int> statuses;
    std::thread::id handlerThread;
    auto watch = EndRequestWatch::Start([&](int status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        handlerThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(watch);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::raise(sig);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return statuses.size() == 3;
    }));
    EXPECT_EQ(statuses, (std::vector<int>{128 + SIGTERM, 128 + SIGINT, 128 + SIGHUP}));
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    watch.reset();
    // The handling there was before is back.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

TEST(EndRequestWatch, TheSameSignalAgainWhileEndingEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto watch = EndRequestWatch::Start([](int) {});  // ends in order, slowly
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

#else

TEST(EndRequestWatch, TheSessionsEndIsAnsweredOnlyWhenTheProgramHasEnded) {
    std::atomic<int> calls{0};
    auto watch = EndRequestWatch::Start([&](int status) {
        EXPECT_EQ(status, 0);
        ++calls;
    });
    ASSERT_TRUE(watch);
    const HWND window = ::FindWindowW(L"CorvaneEndRequestWatch", nullptr);
    if (window == nullptr) {
        const HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (probe == nullptr) GTEST_SKIP() << "no top-level window can be made here (Wine without a display)";
        ::DestroyWindow(probe);
    }
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    std::atomic<bool> answered{false};
    std::thread session([&] {
        ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        answered = true;
    });
    ASSERT_TRUE(Eventually([&] { return calls.load() == 1; }));
    EXPECT_FALSE(answered.load());  // the program has not finished ending yet
    watch->Finished();
    session.join();
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(calls.load(), 1);
}

#endif

}  // namespace
}  // namespace corvane::platform
