// The start-up reference: a plain Qt Widgets window, started the way the
// benchmark starts Corvane. With CORVANE_REPORT_SHOWN set it prints
// "shown <CLOCK_MONOTONIC nanoseconds>" once the window is shown and the
// event loop runs, as Corvane does.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Reference");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("A minimal window"));
    window.resize(800, 420);
    window.show();
    if (std::getenv("CORVANE_REPORT_SHOWN") != nullptr) {
        QTimer::singleShot(0, [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
        });
    }
    return QApplication::exec();
}
