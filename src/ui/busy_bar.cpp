#include "ui/busy_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimerEvent>
#include <algorithm>

namespace corvane::ui {

BusyBar::BusyBar(QWidget* parent) : QProgressBar(parent) { clock_.start(); }

void BusyBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // Drawn as a bar that is not busy, so that the style starts no
    // animation of its own: the groove, then a full chunk a quarter of the
    // bar wide, where the time puts it.
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    option.textVisible = false;
    option.styleObject = nullptr;
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    QStyleOptionProgressBar part = option;
    part.progress = part.maximum;
    part.rect = ChunkRect(contents);
    chunk_ = part.rect;
    painter.setClipRect(contents);
    painter.drawControl(QStyle::CE_ProgressBarContents, part);
}

void BusyBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    timer_.start(kFrameMs, Qt::CoarseTimer, this);
}

void BusyBar::hideEvent(QHideEvent* event) {
    timer_.stop();
    QProgressBar::hideEvent(event);
}

void BusyBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QProgressBar::timerEvent(event);
        return;
    }
    // Only where the chunk was and where it goes.
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    update(chunk_.isNull() ? rect() : (chunk_ | ChunkRect(contents)) & contents);
}

QRect BusyBar::ChunkRect(const QRect& contents) const {
    const int chunk = std::max(1, contents.width() / 4);
    const int travel = contents.width() + chunk;
    const qint64 at = clock_.elapsed() % kPeriodMs;
    return {contents.left() - chunk + static_cast<int>(at * travel / kPeriodMs), contents.top(), chunk,
            contents.height()};
}

}  // namespace corvane::ui
