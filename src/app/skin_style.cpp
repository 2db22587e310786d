/*
 * Draws buttons, fields, group boxes, headers and progress bars in the skin's colours and leaves
 * other elements to the wrapped base style. A draw call is matched by element and then by widget
 * or option type; what doesn't match goes on to QProxyStyle. Measuring and drawing share the
 * constants at the top: what sizeFromContents adds around the contents, the rectangle methods take
 * away again, so a change to one side needs the same change to the other. Parts are drawn through
 * proxy() where overrides should apply, and through QProxyStyle directly where a case would
 * otherwise call itself.
 */
#include "app/skin_style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

#include "app/skin.h"

namespace corvane::app {
namespace {

using namespace skin_colour;

// Buttons: a light vertical gradient in a rounded border that turns blue
// under the mouse, a flat darker fill while pressed.
constexpr qreal kButtonRadius = 3;
constexpr int kButtonMinimumContents = 18;  // the height the caption has at least
// Border and padding around a button's caption; the main window's side
// panel gives its image-and-caption buttons less.
constexpr QMargins kButtonBox{13, 5, 13, 5};
constexpr QMargins kSidePanelButtonBox{3, 3, 3, 3};
constexpr char kSidePanel[] = "Panel1";

// Fields (line, combo, spin and text edits): white in a thin rounded border.
constexpr qreal kFieldRadius = 2;
// One pixel of line and two of padding. Line edits grow by 2 * 3 = 6 when measured, and their
// contents shrink by the same 6.
constexpr int kFieldFrame = 3;  // its border and padding
constexpr int kComboArrowWidth = 16;

// Group boxes: the frame starts below the title's top, which sits on the
// frame's line 8 pixels from the left.
constexpr qreal kGroupRadius = 4;
constexpr int kGroupFrameTop = 10;
// 10 down to the frame's line, 1 for the line and 6 of padding put the contents 17 pixels below
// the box's top.
constexpr int kGroupContentsTop = kGroupFrameTop + 1 + 6;  // border and padding
constexpr int kGroupTitleLeft = 8;
constexpr int kGroupTitleSpace = 2;  // between the title and the line on each side

// The grid: header sections with a line on their right, light grid lines.
constexpr int kHeaderPadding = 3;


// qobject_cast passes null through, so a draw call without a widget gives false here and takes the
// base style's way.
bool IsButton(const QWidget* w) { return qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w); }

// Starts at the widget itself and climbs to the top of the parent chain. The panel is found by its
// object name, so renaming it changes the margins of its buttons.
bool InSidePanel(const QWidget* w) {
    for (; w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String(kSidePanel)) return true;
    }
    return false;
}

// Serves the measuring, the push button's caption rectangle and the tool button's label. The three
// must use the same margins, or captions get clipped or sit off centre.
QMargins ButtonBox(const QWidget* w) { return InSidePanel(w) ? kSidePanelButtonBox : kButtonBox; }

// A line edit of its own: not the editor inside a spin box or combo box,
// which their fields frame.
bool IsFramedLineEdit(const QWidget* w) {
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    if (edit == nullptr || !edit->hasFrame()) return false;
    const QWidget* parent = edit->parentWidget();
    return qobject_cast<const QAbstractSpinBox*>(parent) == nullptr && qobject_cast<const QComboBox*>(parent) == nullptr;
}

// Saving and restoring the painter keeps this pen, brush and antialiasing from leaking into
// whatever is drawn next.
void DrawRounded(QPainter* p, const QRect& r, qreal radius, const QColor& border, const QBrush& fill) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(border, 1));
    p->setBrush(fill);
    // A one pixel pen is centred on its path, so the path runs through pixel centres: for a width
    // of 10 it goes from 0.5 to 9.5 and the line covers the outer pixels exactly.
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p->restore();
}

void DrawButtonPanel(QPainter* p, const QStyleOption& o) {
    // Pressed and hover looks are tied to the enabled state, so a disabled button keeps the
    // gradient and the plain border.
    const bool enabled = o.state & QStyle::State_Enabled;
    QBrush fill;
    if (enabled && (o.state & QStyle::State_Sunken)) {
        fill = QColor::fromRgb(kButtonPressed);
    } else {
        QLinearGradient gradient(o.rect.topLeft(), o.rect.bottomLeft());
        gradient.setColorAt(0, QColor::fromRgb(kButtonTop));
        gradient.setColorAt(1, QColor::fromRgb(kButtonBottom));
        fill = gradient;
    }
    const bool hovered = enabled && (o.state & QStyle::State_MouseOver);
    DrawRounded(p, o.rect, kButtonRadius, QColor::fromRgb(hovered ? kBlue : kButtonBorder), fill);
}

// The style's focus frame around `r`, in the state of the control `o` draws.
void DrawFocus(const QStyle& style, const QStyleOption& o, const QRect& r, QPainter* p, const QWidget* w) {
    QStyleOptionFocusRect focus;
    // Copies the shared base part (state, palette, direction) and then replaces the rectangle; the
    // other way round the copy would overwrite r.
    focus.QStyleOption::operator=(o);
    focus.rect = r;
    style.drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, w);
}

// The fill is the palette's Base brush and not a fixed white, which is how disabled line edits and
// combo boxes get the colour that ApplySkin puts in their palettes.
void DrawField(QPainter* p, const QStyleOption& o) {
    DrawRounded(p, o.rect, kFieldRadius, QColor::fromRgb(kLine), o.palette.base());
}

}  // namespace

// The base is created afresh even when it is the running style: QProxyStyle takes ownership of the
// instance it wraps, while the application owns the one in use and deletes it when a new style is
// set.
SkinStyle::SkinStyle(const QString& base)
    : QProxyStyle(base.isEmpty() ? QStyleFactory::create(QApplication::style()->name()) : QStyleFactory::create(base)) {
}

void SkinStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (IsButton(widget)) widget->setAttribute(Qt::WA_Hover);  // the border follows the mouse
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    switch (element) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonTool:
        case PE_PanelButtonBevel:
            if (IsButton(widget)) {
                DrawButtonPanel(painter, *option);
                return;
            }
            break;
        case PE_FrameDefaultButton:
            if (IsButton(widget)) return;  // the default button looks like the others
            break;
        case PE_PanelLineEdit:
            if (IsFramedLineEdit(widget)) {
                DrawField(painter, *option);
                return;
            }
            break;
        case PE_FrameLineEdit:
            if (IsFramedLineEdit(widget)) return;  // drawn with the panel
            break;
        case PE_Frame:
            if (qobject_cast<const QPlainTextEdit*>(widget) != nullptr) {
                DrawField(painter, *option);
                return;
            }
            break;
        default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
        case CE_PushButton:
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button != nullptr && IsButton(widget)) {
                DrawButtonPanel(painter, *button);
                QStyleOptionButton label = *button;
                label.rect = subElementRect(SE_PushButtonContents, button, widget);
                proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
                if (button->state & State_HasFocus) {
                    DrawFocus(*proxy(), *button, subElementRect(SE_PushButtonFocusRect, button, widget), painter,
                              widget);
                }
                return;
            }
            break;
        case CE_PushButtonBevel:
            if (IsButton(widget)) {
                DrawButtonPanel(painter, *option);
                return;
            }
            break;
        case CE_HeaderSection:
            painter->fillRect(option->rect, QColor::fromRgb(kButtonBottom));
            painter->fillRect(QRect(option->rect.right(), option->rect.top(), 1, option->rect.height()),
                              QColor::fromRgb(kLine));
            return;
        case CE_HeaderLabel:
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                // The skin draws every label in the header's own face, a
                // highlighted one too (Qt would draw that in bold).
                QStyleOptionHeader label = *header;
                label.state &= ~State_On;
                // The extra pixel on the right spares the section's line: in a section 80 wide the
                // label gets 80 - 3 - 4 = 73. CT_HeaderSection adds the same 7.
                label.rect = header->rect.adjusted(kHeaderPadding, kHeaderPadding, -kHeaderPadding - 1, -kHeaderPadding);
                // Calls the base directly, because proxy() would come back to this case without
                // end.
                QProxyStyle::drawControl(element, &label, painter, widget);
                return;
            }
            break;
        case CE_ProgressBar:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                // Groove, chunk and label are drawn in this order, one over the other, from one
                // copied option whose rectangle changes in between. The groove keeps the full
                // rectangle.
                QStyleOptionProgressBar part = *bar;
                proxy()->drawControl(CE_ProgressBarGroove, &part, painter, widget);
                part.rect = subElementRect(SE_ProgressBarContents, bar, widget);
                proxy()->drawControl(CE_ProgressBarContents, &part, painter, widget);
                if (bar->textVisible) {
                    part.rect = subElementRect(SE_ProgressBarLabel, bar, widget);
                    proxy()->drawControl(CE_ProgressBarLabel, &part, painter, widget);
                }
                return;
            }
            break;
        case CE_ProgressBarGroove:
            DrawRounded(painter, option->rect, kButtonRadius, QColor::fromRgb(kButtonBorder),
                        QColor::fromRgb(kWhite));
            return;
        case CE_ProgressBarContents:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                // Differences are taken in 64 bits, since a range such as INT_MIN to INT_MAX
                // doesn't fit into an int.
                const qint64 span = qint64{bar->maximum} - bar->minimum;
                // The upper bound is raised to 0 because std::clamp requires low <= high. Progress
                // below the minimum counts as 0, and progress above the maximum fills the bar.
                const qint64 done = std::clamp<qint64>(qint64{bar->progress} - bar->minimum, 0, std::max<qint64>(span, 0));
                // An empty range, which Qt uses for a busy bar, draws no chunk and must not reach
                // the division below.
                if (span <= 0 || done == 0) return;
                QRect chunk = bar->rect;
                // Truncated, so the chunk reaches full width at the maximum and not before: in a
                // width of 100, 50 of 200 gives 25 pixels and 199 gives 99.
                const int width = static_cast<int>(chunk.width() * done / span);
                // Two reversals cancel out: inverted appearance in a right-to-left layout fills
                // from the left again.
                if (bar->invertedAppearance != (bar->direction == Qt::RightToLeft)) {
                    // right() is left + width - 1, hence the + 1: a chunk from 1 to 100 cut to a
                    // width of 25 starts at 76 and still ends at 100.
                    chunk.setLeft(chunk.right() + 1 - width);
                } else {
                    chunk.setWidth(width);
                }
                painter->fillRect(chunk, QColor::fromRgb(kBlue));
                return;
            }
            break;
        case CE_ProgressBarLabel:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                painter->save();
                painter->setPen(bar->palette.color(QPalette::Text));
                painter->drawText(bar->rect, Qt::AlignCenter, bar->text);
                painter->restore();
                return;
            }
            break;
        default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const {
    switch (control) {
        case CC_ToolButton:
            if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
                tool != nullptr && IsButton(widget)) {
                // Drawn as a button also where it is raised only under the mouse.
                DrawButtonPanel(painter, *tool);
                QStyleOptionToolButton label = *tool;
                // Takes off the margins that sizeFromContents added, so the icon and text stay
                // within them.
                label.rect = tool->rect.marginsRemoved(ButtonBox(widget));
                proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
                if (tool->state & State_HasFocus) {
                    DrawFocus(*proxy(), *tool, tool->rect.adjusted(3, 3, -3, -3), painter, widget);
                }
                return;
            }
            break;
        case CC_GroupBox:
            if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
                const QRect title = subControlRect(control, box, SC_GroupBoxLabel, widget);
                const bool checkable = box->subControls & SC_GroupBoxCheckBox;
                const QRect check = checkable ? subControlRect(control, box, SC_GroupBoxCheckBox, widget) : QRect();
                if ((box->subControls & SC_GroupBoxFrame) && !(box->features & QStyleOptionFrame::Flat)) {
                    painter->save();
                    painter->setClipRegion(QRegion(box->rect) - title - check);  // the line stops at the title
                    DrawRounded(painter, subControlRect(control, box, SC_GroupBoxFrame, widget), kGroupRadius,
                                QColor::fromRgb(kLine), Qt::NoBrush);
                    painter->restore();
                }
                if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
                    painter->save();
                    painter->setPen(QColor::fromRgb(kGroupTitle));
                    painter->drawText(title, Qt::AlignCenter | Qt::TextShowMnemonic, box->text);
                    painter->restore();
                }
                if (checkable) {
                    QStyleOptionButton indicator;
                    // The box's state, with its checked or unchecked flag, comes over with the
                    // base part, so the indicator shows the matching mark.
                    indicator.QStyleOption::operator=(*box);
                    indicator.rect = check;
                    proxy()->drawPrimitive(PE_IndicatorCheckBox, &indicator, painter, widget);
                    if (box->state & State_HasFocus) {
                        DrawFocus(*proxy(), *box, title.adjusted(-1, 0, 1, 0), painter, widget);
                    }
                }
                return;
            }
            break;
        case CC_ComboBox:
        case CC_SpinBox:
            if (qobject_cast<const QComboBox*>(widget) != nullptr ||
                qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
                // The field, then the platform style's arrow or buttons on it.
                DrawField(painter, *option);
                if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
                    QStyleOptionComboBox arrow = *combo;
                    // Limits the base style to the arrow. The border and the fill are already
                    // painted, and the base's own would cover them.
                    arrow.subControls = combo->subControls & SC_ComboBoxArrow;
                    arrow.frame = false;
                    if (arrow.subControls) QProxyStyle::drawComplexControl(control, &arrow, painter, widget);
                } else if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
                    QStyleOptionSpinBox buttons = *spin;
                    // The editor is a child widget that paints its own text, so of the spin box's
                    // parts just the two buttons are left to draw.
                    buttons.subControls = spin->subControls & (SC_SpinBoxUp | SC_SpinBoxDown);
                    buttons.frame = false;
                    if (buttons.subControls && spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
                        QProxyStyle::drawComplexControl(control, &buttons, painter, widget);
                    }
                }
                return;
            }
            break;
        default: break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Places the parts of group boxes and combo boxes itself and narrows the spin box's text; other
// parts come from the base style. Qt uses these rectangles for mouse hits as well as for drawing,
// so both move together.
QRect SkinStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                const QWidget* widget) const {
    if (control == CC_GroupBox) {
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
            const QRect r = box->rect;
            switch (part) {
                case SC_GroupBoxFrame: return r.adjusted(0, kGroupFrameTop, 0, 0);
                case SC_GroupBoxContents: return r.adjusted(1, kGroupContentsTop, -1, -1);
                case SC_GroupBoxLabel:
                case SC_GroupBoxCheckBox: {
                    const int textWidth = box->fontMetrics.horizontalAdvance(box->text);
                    int height = box->fontMetrics.height();
                    const bool checkable = box->subControls & SC_GroupBoxCheckBox;
                    const int indicator = checkable ? proxy()->pixelMetric(PM_IndicatorWidth, box, widget) : 0;
                    const int indicatorHeight = checkable ? proxy()->pixelMetric(PM_IndicatorHeight, box, widget) : 0;
                    const int spacing = checkable ? proxy()->pixelMetric(PM_CheckBoxLabelSpacing, box, widget) : 0;
                    height = std::max(height, indicatorHeight);
                    // Indicator, gap and text share one strip: with 13, 6 and 60 pixels it starts
                    // at 8 and is 13 + 6 + 60 + 4 = 83 wide. The check box takes 8 to 20, and the
                    // label follows at 27 with a width of 64.
                    const QRect title(r.left() + kGroupTitleLeft, r.top(),
                                      indicator + spacing + textWidth + 2 * kGroupTitleSpace, height);
                    if (part == SC_GroupBoxCheckBox) {
                        if (!checkable) return {};
                        // visualRect mirrors the rectangle within r for right-to-left layouts; up
                        // to here positions are reckoned from the left.
                        return visualRect(box->direction, r,
                                          QRect(title.left(), title.top() + (height - indicatorHeight) / 2, indicator,
                                                indicatorHeight));
                    }
                    return visualRect(box->direction, r, title.adjusted(indicator + spacing, 0, 0, 0));
                }
                default: break;
            }
        }
    }
    if (control == CC_ComboBox && qobject_cast<const QComboBox*>(widget) != nullptr) {
        // The text within the field's border and padding, the arrow at its right.
        const QRect field = option->rect.adjusted(kFieldFrame, kFieldFrame, -kFieldFrame, -kFieldFrame);
        // For a combo box of 100 by 24 the field is 94 by 18 at (3, 3); the text gets columns 3 to
        // 80 and the arrow 81 to 96.
        switch (part) {
            case SC_ComboBoxEditField: return visualRect(option->direction, option->rect,
                                                         field.adjusted(0, 0, -kComboArrowWidth, 0));
            case SC_ComboBoxArrow:
                return visualRect(option->direction, option->rect,
                                  QRect(field.right() + 1 - kComboArrowWidth, field.top(), kComboArrowWidth,
                                        field.height()));
            default: break;
        }
    }
    const QRect base = QProxyStyle::subControlRect(control, option, part, widget);
    if (control == CC_SpinBox && part == SC_SpinBoxEditField) {
        // The text keeps clear of the field's border and padding.
        QRect field = base;
        // max and min let the base's rectangle shrink but not grow. The right edge stays where the
        // base style put it.
        field.setLeft(std::max(field.left(), option->rect.left() + kFieldFrame));
        field.setTop(std::max(field.top(), option->rect.top() + kFieldFrame));
        field.setBottom(std::min(field.bottom(), option->rect.bottom() - kFieldFrame));
        return field;
    }
    return base;
}

QRect SkinStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    switch (element) {
        case SE_PushButtonContents:
            if (IsButton(widget)) return option->rect.marginsRemoved(ButtonBox(widget));
            break;
        case SE_LineEditContents:
            if (IsFramedLineEdit(widget)) {
                return option->rect.adjusted(kFieldFrame, kFieldFrame, -kFieldFrame, -kFieldFrame);
            }
            break;
        case SE_ProgressBarGroove:
        case SE_ProgressBarLabel: return option->rect;
        // Keeps the chunk inside the groove's one pixel border; CT_ProgressBar adds these 2 pixels
        // to the size.
        case SE_ProgressBarContents: return option->rect.adjusted(1, 1, -1, -1);
        default: break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                  const QWidget* widget) const {
    switch (type) {
        case CT_PushButton:
        case CT_ToolButton:
            if (IsButton(widget)) {
                // A caption of 40 by 14 is first raised to a height of 18. It then becomes 66 by
                // 28 as a push button, 69 by 31 as a tool button, and 46 by 24 as a push button in
                // the side panel.
                QSize size = contents;
                size.setHeight(std::max(size.height(), kButtonMinimumContents));
                if (type == CT_ToolButton) size += QSize(3, 3);  // a tool button reckons its contents short
                return size.grownBy(ButtonBox(widget));
            }
            break;
        case CT_LineEdit:
            if (IsFramedLineEdit(widget)) return contents + QSize(2 * kFieldFrame, 2 * kFieldFrame);
            break;
        case CT_ComboBox:
            if (qobject_cast<const QComboBox*>(widget) != nullptr) {
                // Arrow, frame on both sides and 2 spare pixels: 24 wider and 6 taller than the
                // contents.
                return contents + QSize(kComboArrowWidth + 2 + 2 * kFieldFrame, 2 * kFieldFrame);
            }
            break;
        case CT_SpinBox:
            if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
                // Its editor's height already holds the padding.
                return {QProxyStyle::sizeFromContents(type, option, contents, widget).width(), contents.height() + 2};
            }
            break;
        case CT_ProgressBar: return QProxyStyle::sizeFromContents(type, option, contents, widget) + QSize(2, 2);
        // The inverse of SC_GroupBoxContents: 1 + 1 in width, 17 + 1 = 18 in height.
        case CT_GroupBox: return contents + QSize(2, kGroupContentsTop + 1);
        case CT_HeaderSection: {
            // Measured in the face the label is drawn in (see CE_HeaderLabel),
            // not in the bold one Qt would measure with: no bold face is
            // loaded for the grid's header (a millisecond of the start).
            QStyleOptionHeader own;
            // own lives outside the if because measured may point to it until the return. Without
            // a header option or a widget the caller's option is measured as it is.
            const QStyleOption* measured = option;
            if (const auto* section = qstyleoption_cast<const QStyleOptionHeader*>(option); section && widget) {
                own = *section;
                own.fontMetrics = widget->fontMetrics();
                measured = &own;
            }
            return QProxyStyle::sizeFromContents(type, measured, contents, widget) +
                   QSize(2 * kHeaderPadding + 1, 2 * kHeaderPadding);
        }
        default: break;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // Gives the text edit the frame width in which PE_Frame draws its field, so the text keeps
    // clear of the border.
    if (metric == PM_DefaultFrameWidth && qobject_cast<const QPlainTextEdit*>(widget) != nullptr) return kFieldFrame;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int SkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* answer) const {
    // The opaque alpha makes the value negative as an int, but the bits are kept and the table
    // view turns them back into a colour.
    if (hint == SH_Table_GridLineColor) return static_cast<int>(kGridLine);
    return QProxyStyle::styleHint(hint, option, widget, answer);
}

}  // namespace corvane::app
