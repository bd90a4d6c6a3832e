// SPDX-License-Identifier: MIT
#pragma once

// The arithmetic of the report console's window, apart from any painting:
// how large the text buffer is in pixels, and where the window opens.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pennovar::ui {

// The console's cells in a fixed-pitch face whose advance may be a fraction
// of a pixel: column c starts at c times the advance, as the face lays a row
// out, so the buffer's width is the width of a whole row rounded up.
class ConsoleGeometry {
public:
    ConsoleGeometry(qreal advance, int lineHeight, int columns, int rows);

    qreal advance() const { return advance_; }
    int lineHeight() const { return lineHeight_; }
    // The pixels that hold every column and every row.
    QSize bufferPixels() const;
    // The first pixel of a column, and the pixel after its last.
    int columnLeft(int column) const;
    int columnRight(int column) const;
    // How many columns show whole in a width of pixels.
    int wholeColumnsIn(int width) const;

private:
    qreal advance_;
    int lineHeight_;
    int columns_;
    int rows_;
};

// Where a window of a frame size stands centred in an area of the screen.
QPoint centredIn(const QRect& area, QSize frame);

// Where the console's frame opens, and where the main window's frame stands
// then: the console whole beside the main window (right, then left, then
// below, then above) where a side has room for it. Otherwise the main window
// moves aside, as little as it can, so that both stand side by side (or one
// above the other) on the screen. Only a screen that cannot hold both keeps
// them overlapping: the console whole, inside the screen, where it covers
// the least of the main window; and only a screen smaller than the console
// makes it smaller (its scroll bars show the rest).
struct ConsolePlacement {
    QRect console;
    QRect main;
};
ConsolePlacement consolePlace(const QRect& mainFrame, QSize consoleFrame, const QRect& screen);

} // namespace pennovar::ui
