// Adapting windows and grids to the screen's pixel density.
#pragma once

#include <cstdint>

class QWidget;
class QTableView;

namespace corvane::app {

// v * ppi / 96 with a 64-bit intermediate, rounded half away from zero.
int ScaleValue(int value, int ppi);

// The pixels per inch that the program itself still has to adapt to: 96 (no
// change) whenever Qt scales for the screen itself (high-DPI scaling, on by
// default in Qt 6), so that nothing is scaled twice; otherwise the screen's
// logical pixels per inch.
int ScreenScalingPpi();

// Scales the fonts (by point size) and heights of the window's controls,
// visiting them from the last to the first. At 96 nothing changes. Each
// control is treated as the first of these kinds that it is or derives from:
//   combo box: font, list font, and height
//   buttons (push, tool, check, radio), edits (not password edits), spin
//   boxes, list widgets, group boxes, labels, menu bars: font
//   status bar: height only
// Everything else (grids, frames, password edits, progress bars) is left alone.
void ScaleForm(QWidget& form, int ppi);

// Scales the grid's default row height and every column's width.
void ScaleGrid(QTableView& grid, int ppi);

}  // namespace corvane::app
