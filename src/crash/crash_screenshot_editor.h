// The screenshot editor of the send assistant: the user drags rectangles
// over the screenshot that goes with a bug report; each is filled black, so
// that private data on the screen does not leave the machine.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <vector>

namespace corvane::crash {

class ScreenshotEditor final : public QDialog {
public:
    // Shows `image` scaled down to fit `maxView` when it is larger.
    explicit ScreenshotEditor(const QImage& image, const QString& title = {}, QSize maxView = {960, 640},
                              QWidget* parent = nullptr);

    // Fills `imageRect` (image coordinates) black; what a drag over the
    // picture does.
    void Blank(const QRect& imageRect);
    // Removes every blanked rectangle (the dialog's reset button).
    void ResetBlanks();
    const std::vector<QRect>& Blanked() const { return blanked_; }
    // The image with the blanked rectangles, in the format of the original.
    QImage Edited() const;
    // Image coordinates of a point of the picture widget.
    QPoint ToImage(QPoint viewPoint) const;

private:
    class Canvas;
    QImage original_;
    QImage working_;  // 32-bit copy that can be painted on
    double scale_ = 1.0;
    std::vector<QRect> blanked_;
    Canvas* canvas_ = nullptr;
};

}  // namespace corvane::crash
