// The application object: an exception that escapes an event handler is
// handed to the crash reporter instead of ending the program.
#pragma once

#include <QApplication>

namespace corvane::crash {

class QtCrashReporter;

class GuardedApplication final : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void SetCrashReporter(QtCrashReporter* reporter) { reporter_ = reporter; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QtCrashReporter* reporter_ = nullptr;
};

}  // namespace corvane::crash
