// The skin's drawing: a style over the platform's own that gives buttons,
// fields, group boxes, the grid's header and the progress bar the program's
// look. Colours that are the controls' own (a dialog's background, a field's
// white, the greyed text of disabled controls, the grid's selection) are
// palettes of their classes, set by ApplySkin.
//
// It draws what a style sheet would, without one: a style sheet makes Qt
// work out a style for every widget it creates, which cost the start a few
// milliseconds and each window about a megabyte.
#pragma once

#include <QProxyStyle>

namespace corvane::app {

class SkinStyle final : public QProxyStyle {
public:
    // Over the style named `base` (the application's own when empty).
    explicit SkinStyle(const QString& base = {});

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override;
};

}  // namespace corvane::app
