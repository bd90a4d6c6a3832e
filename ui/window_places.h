// SPDX-License-Identifier: MIT
#pragma once

// Where a tool window opens beside the main window, apart from any painting.

#include <QRect>
#include <QSize>

#include <vector>

namespace pennovar::ui {

// The tool window's frame, and where the main window's frame stands then:
// never under the main window, which stays on top and would hide part of it;
// over none of the windows to keep uncovered (the report console, another
// tool window) where the screen has room beside them; as large as wanted
// where there is room, else smaller, down to the smallest size; and as near
// the main window as that allows. Where no side of the main window holds even
// the smallest size, the main window moves to an edge of the screen that
// leaves one that does (covering none of the others); failing that, the
// roomiest side is taken as it is.
struct ToolPlacement {
    QRect tool;
    QRect main;
};
ToolPlacement toolWindowPlace(const QRect& mainFrame, const std::vector<QRect>& keepUncovered,
                              QSize wanted, QSize smallest, const QRect& screen);

// The largest rectangles of `area` that meet none of `obstacles`.
std::vector<QRect> freeRectangles(const QRect& area, const std::vector<QRect>& obstacles);

} // namespace pennovar::ui
