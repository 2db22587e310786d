// corvane-render-icon <icon.svg> <folder> <size>...: the application's icon
// as PNG images of the given sizes, <folder>/<size>x<size>.png, drawn by Qt's
// SVG renderer (the one the program draws its own images with).
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: corvane-render-icon <icon.svg> <folder> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "corvane-render-icon: %s is no SVG image\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "corvane-render-icon: %s is no size\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString file = QStringLiteral("%1/%2x%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "corvane-render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
