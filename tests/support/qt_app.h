// The one QApplication of a widget test executable, made on first use.
// Widget tests run on the offscreen platform (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <QApplication>
#include <cstdlib>

namespace corvane::testing {

inline QApplication& QtApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "corvane-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics may already be gone.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace corvane::testing
