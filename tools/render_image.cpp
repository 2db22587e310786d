// corvane-render-image <image.svg> <size> <out> [<size> <out>]...: an SVG
// image drawn by Qt's SVG renderer into square images of the given sizes.
// An <out> ending in ".png" is a PNG image (the application's icon); one
// ending in ".argb32" holds the bare pixels, premultiplied ARGB32 in the
// machine's byte order, row by row (the main window's button images: the
// program takes them as they lie in its resources, with no image decoder
// and no SVG renderer to load at start).
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: corvane-render-image <image.svg> <size> <out> [<size> <out>]...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "corvane-render-image: %s is no SVG image\n", argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "corvane-render-image: %s is no size\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString out = QString::fromLocal8Bit(argv[i + 1]);
        bool written = false;
        if (out.endsWith(QLatin1String(".argb32"))) {
            QFile file(out);
            const auto bytes = static_cast<qint64>(image.sizeInBytes());
            written = image.bytesPerLine() == 4 * size && file.open(QIODevice::WriteOnly) &&
                      file.write(reinterpret_cast<const char*>(image.constBits()), bytes) == bytes;
        } else {
            written = image.save(out, "PNG");
        }
        if (!written) {
            std::fprintf(stderr, "corvane-render-image: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
