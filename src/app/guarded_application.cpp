/*
 * Hands exceptions that escape an event handler to the crash reporter and returns false for that
 * event; without a reporter they travel on.
 */
#include "app/guarded_application.h"

#include "app/crash_reporter.h"

namespace corvane::app {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (reporter_ == nullptr) throw;
        reporter_->HandleCurrentException();
        return false;
    }
}

}  // namespace corvane::app
