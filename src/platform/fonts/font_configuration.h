// The system's font configuration, loaded on a thread of its own while the
// program starts.
#pragma once

#include <thread>

namespace corvane::platform {

// Where the window system's fonts come from a configuration that is read
// from many files at the first text (fontconfig on Linux; what it costs is
// in docs/performance.md), a thread reads it beside the start, so that the
// first window does not wait for it. Made early in main; Wait() before the first window is made (the
// toolkit then finds the configuration loaded). Where there is nothing to
// load (Windows), nothing is started.
class FontConfigurationLoad {
public:
    FontConfigurationLoad();
    ~FontConfigurationLoad() { Wait(); }
    FontConfigurationLoad(const FontConfigurationLoad&) = delete;
    FontConfigurationLoad& operator=(const FontConfigurationLoad&) = delete;

    // Returns once the configuration is loaded (or could not be: the toolkit
    // then meets the same error itself). Again at once.
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;  // none where nothing is loaded
};

}  // namespace corvane::platform
