/*
 * Lets the user black out parts of an image in a modal dialog. Two copies are kept: the original
 * stays as it came in, while the working copy takes the black paint and is what the canvas draws.
 * A drag is tracked in widget coordinates, converted to image coordinates on release and handed to
 * the same blanking method that other code can call. The caller runs the dialog and, once it is
 * accepted, fetches the result.
 */
#include "crash/crash_screenshot_editor.h"

#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane::crash {

// The picture: shows the working image with the blanked rectangles and the
// rectangle being dragged.
class ScreenshotEditor::Canvas final : public QWidget {
public:
    explicit Canvas(ScreenshotEditor& editor) : QWidget(&editor), editor_(editor) {
        setObjectName(QStringLiteral("ScreenshotCanvas"));
        setCursor(Qt::CrossCursor);
        const QSize size = editor.original_.size() * editor.scale_;
        // At least one pixel each way, so that a null image or a very thin one scaled down still
        // gives a canvas with a valid size.
        setFixedSize(size.expandedTo({1, 1}));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(rect(), editor_.working_);
        if (dragging_) {
            painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
            // The corners are in widget coordinates, and normalizing lets the drag go up or left.
            // The outline is painted on the widget alone, not on the image.
            painter.drawRect(QRect(from_, to_).normalized());
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        dragging_ = true;
        from_ = to_ = event->position().toPoint();
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_) return;
        to_ = event->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_ || event->button() != Qt::LeftButton) return;
        dragging_ = false;
        to_ = event->position().toPoint();
        const QPoint a = editor_.ToImage(from_);
        const QPoint b = editor_.ToImage(to_);
        // The corners are sorted after the conversion, so the direction of the drag does not
        // matter. Both corners belong to the rectangle: a click without movement blanks one image
        // pixel.
        editor_.Blank(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                            QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))));
        update();
    }

private:
    ScreenshotEditor& editor_;
    bool dragging_ = false;
    QPoint from_;
    QPoint to_;
};

ScreenshotEditor::ScreenshotEditor(const QImage& image, const QString& title, QSize maxView, QWidget* parent)
    : QDialog(parent), original_(image), working_(image.convertToFormat(QImage::Format_RGB32)) {
    setObjectName(QStringLiteral("ScreenshotEditor"));
    setWindowTitle(title);
    // The smaller ratio keeps the whole picture in view: 1920 by 1080 in 960 by 640 gives min(0.5,
    // 0.59) = 0.5, a canvas of 960 by 540. This must come before the canvas is made, whose
    // constructor reads the scale.
    if (!image.isNull() && (image.width() > maxView.width() || image.height() > maxView.height())) {
        scale_ = std::min(static_cast<double>(maxView.width()) / image.width(),
                          static_cast<double>(maxView.height()) / image.height());
    }
    auto* layout = new QVBoxLayout(this);
    canvas_ = new Canvas(*this);
    layout->addWidget(canvas_, 0, Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this, [this] { ResetBlanks(); });
    layout->addWidget(buttons);
}

// Undoes the view's scaling: at scale 0.5 the view point (100, 50) is the image point (200, 100).
QPoint ScreenshotEditor::ToImage(QPoint viewPoint) const {
    return {static_cast<int>(viewPoint.x() / scale_), static_cast<int>(viewPoint.y() / scale_)};
}

void ScreenshotEditor::Blank(const QRect& imageRect) {
    // A drag may end outside the picture; what lies beyond the image is cut off, and a rectangle
    // wholly outside leaves no entry.
    const QRect area = imageRect.normalized() & working_.rect();
    if (area.isEmpty()) return;
    blanked_.push_back(area);
    QPainter painter(&working_);
    painter.fillRect(area, Qt::black);
    if (canvas_ != nullptr) canvas_->update();
}

void ScreenshotEditor::ResetBlanks() {
    blanked_.clear();
    working_ = original_.convertToFormat(QImage::Format_RGB32);
    if (canvas_ != nullptr) canvas_->update();
}

QImage ScreenshotEditor::Edited() const {
    // Without blanks the original goes back untouched, which spares it the trip through RGB32,
    // where transparency is lost.
    if (blanked_.empty()) return original_;
    return working_.convertToFormat(original_.format());
}

}  // namespace corvane::crash
