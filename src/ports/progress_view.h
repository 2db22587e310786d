// The progress window as the long operations below the windows see it: a
// search shows it, polls its Cancel button, and closes it. The windows
// implement it; anything that shows no progress uses this base as it is,
// which shows nothing and is never cancelled.
#pragma once

#include <string>

namespace corvane::ports {

class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetLabelNumber(int /*number*/) {}  // -1 leaves the label alone
    virtual void SetCancelVisible(bool /*visible*/) {}
    virtual void SetInfinite(bool /*infinite*/) {}
    virtual void SetText(const std::string& /*text*/) {}
    virtual void ShowNonModal() {}
    virtual bool IsCancelled() { return false; }
    // What the Cancel button does, while one shows: the operation under way
    // is cancelled. False when no Cancel button shows.
    virtual bool Cancel() { return false; }
    virtual void Finish() {}
};

}  // namespace corvane::ports
