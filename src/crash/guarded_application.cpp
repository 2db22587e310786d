/*
 * Delivers each event through Qt and hands whatever a handler throws to the reporter, then returns
 * false for that event.
 */
#include "crash/guarded_application.h"

#include "crash/crash_reporter.h"

namespace corvane::crash {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Until a reporter is set, the exception travels on unchanged.
        if (reporter_ == nullptr) throw;
        reporter_->HandleCurrentException();
        return false;
    }
}

}  // namespace corvane::crash
