// The progress window's busy bar: a chunk that slides through the bar,
// drawn with the bar's style (its groove and its chunk) by the bar itself at
// kFrameMs a frame while the bar is shown. The style's own busy animation
// paints 30 frames a second and wakes the thread 60 times a second, which
// made the windows' waits cost a percent of a core.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QProgressBar>

namespace corvane::ui {

class BusyBar final : public QProgressBar {
    Q_OBJECT

public:
    // One frame every kFrameMs; the chunk crosses the bar in kPeriodMs.
    static constexpr int kFrameMs = 125;
    static constexpr int kPeriodMs = 2500;

    explicit BusyBar(QWidget* parent = nullptr);
    // Whether its frames are being drawn (only while it is shown).
    bool Animating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Where the chunk is now, within the bar's contents.
    QRect ChunkRect(const QRect& contents) const;

    QBasicTimer timer_;
    QRect chunk_;  // as last drawn
    QElapsedTimer clock_;
};

}  // namespace corvane::ui
