// SPDX-License-Identifier: MIT
#include "console_geometry.h"

#include <algorithm>
#include <cmath>

namespace pennovar::ui {

ConsoleGeometry::ConsoleGeometry(qreal advance, int lineHeight, int columns, int rows)
    : advance_(advance), lineHeight_(lineHeight), columns_(columns), rows_(rows) {}

QSize ConsoleGeometry::bufferPixels() const {
    return {columnRight(columns_ - 1), lineHeight_ * rows_};
}

int ConsoleGeometry::columnLeft(int column) const {
    return static_cast<int>(std::floor(column * advance_ + 1e-9));
}

int ConsoleGeometry::columnRight(int column) const {
    return static_cast<int>(std::ceil((column + 1) * advance_ - 1e-9));
}

int ConsoleGeometry::wholeColumnsIn(int width) const {
    int shown = 0;
    while (shown < columns_ && columnRight(shown) <= width)
        ++shown;
    return shown;
}

QPoint centredIn(const QRect& area, QSize frame) {
    return {area.x() + (area.width() - frame.width()) / 2,
            area.y() + (area.height() - frame.height()) / 2};
}

namespace {

// Moves a place along one axis so that a length stays inside [low, low + room).
int inside(int place, int length, int low, int room) {
    return std::max(low, std::min(place, low + room - length));
}

} // namespace

ConsolePlacement consolePlace(const QRect& mainFrame, QSize consoleFrame, const QRect& screen) {
    const int w = std::min(consoleFrame.width(), screen.width());
    const int h = std::min(consoleFrame.height(), screen.height());
    const int alongY = inside(mainFrame.top(), h, screen.top(), screen.height());
    const int alongX = inside(mainFrame.left(), w, screen.left(), screen.width());
    // Beside the main window as it stands.
    const QRect sides[] = {
        {mainFrame.right() + 1, alongY, w, h},
        {mainFrame.left() - w, alongY, w, h},
        {alongX, mainFrame.bottom() + 1, w, h},
        {alongX, mainFrame.top() - h, w, h},
    };
    for (const QRect& side : sides)
        if (screen.contains(side))
            return {side, mainFrame};

    // Side by side across the screen, the main window moved the least way.
    const int mw = mainFrame.width();
    const int mh = mainFrame.height();
    if (mw + w <= screen.width() && std::max(mh, h) <= screen.height()) {
        const int mainY = inside(mainFrame.top(), mh, screen.top(), screen.height());
        const int consoleY = inside(mainY, h, screen.top(), screen.height());
        // The console on the right: the main window at most this far right.
        const int rightX = std::min(inside(mainFrame.left(), mw, screen.left(), screen.width()),
                                    screen.left() + screen.width() - w - mw);
        // The console on the left: the main window at least this far right.
        const int leftX = std::max(inside(mainFrame.left(), mw, screen.left(), screen.width()),
                                   screen.left() + w);
        if (std::abs(rightX - mainFrame.left()) <= std::abs(leftX - mainFrame.left()))
            return {{rightX + mw, consoleY, w, h}, {rightX, mainY, mw, mh}};
        return {{leftX - w, consoleY, w, h}, {leftX, mainY, mw, mh}};
    }
    // One above the other.
    if (mh + h <= screen.height() && std::max(mw, w) <= screen.width()) {
        const int mainX = inside(mainFrame.left(), mw, screen.left(), screen.width());
        const int consoleX = inside(mainX, w, screen.left(), screen.width());
        const int belowY = std::min(inside(mainFrame.top(), mh, screen.top(), screen.height()),
                                    screen.top() + screen.height() - h - mh);
        const int aboveY =
            std::max(inside(mainFrame.top(), mh, screen.top(), screen.height()), screen.top() + h);
        if (std::abs(belowY - mainFrame.top()) <= std::abs(aboveY - mainFrame.top()))
            return {{consoleX, belowY + mh, w, h}, {mainX, belowY, mw, mh}};
        return {{consoleX, aboveY - h, w, h}, {mainX, aboveY, mw, mh}};
    }

    // No room for both: whole (as far as the screen goes), where it covers least.
    QRect best;
    long long bestCover = -1;
    for (const QRect& side : sides) {
        const QRect place(inside(side.x(), w, screen.left(), screen.width()),
                          inside(side.y(), h, screen.top(), screen.height()), w, h);
        const QRect cover = place.intersected(mainFrame);
        const long long area = cover.isEmpty() ? 0 : 1LL * cover.width() * cover.height();
        if (bestCover < 0 || area < bestCover) {
            bestCover = area;
            best = place;
        }
    }
    return {best, mainFrame};
}

} // namespace pennovar::ui
