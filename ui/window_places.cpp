// SPDX-License-Identifier: MIT
#include "window_places.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace pennovar::ui {

namespace {

long long area(const QRect& r) {
    return r.isEmpty() ? 0 : 1LL * r.width() * r.height();
}

long long covered(const QRect& place, const std::vector<QRect>& others) {
    long long total = 0;
    for (const QRect& other : others)
        total += area(place.intersected(other));
    return total;
}

int clampInto(int place, int length, int low, int room) {
    return std::max(low, std::min(place, low + room - length));
}

// How far apart two rectangles stand: 0 when they touch or meet.
int gap(const QRect& a, const QRect& b) {
    const int dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
    const int dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
    return dx + dy;
}

} // namespace

std::vector<QRect> freeRectangles(const QRect& area, const std::vector<QRect>& obstacles) {
    std::vector<QRect> free{area};
    for (const QRect& obstacle : obstacles) {
        std::vector<QRect> next;
        for (const QRect& f : free) {
            if (!f.intersects(obstacle)) {
                next.push_back(f);
                continue;
            }
            // What is left of f on each side of the obstacle.
            const QRect pieces[] = {
                QRect(QPoint(f.left(), f.top()), QPoint(obstacle.left() - 1, f.bottom())),
                QRect(QPoint(obstacle.right() + 1, f.top()), QPoint(f.right(), f.bottom())),
                QRect(QPoint(f.left(), f.top()), QPoint(f.right(), obstacle.top() - 1)),
                QRect(QPoint(f.left(), obstacle.bottom() + 1), QPoint(f.right(), f.bottom())),
            };
            for (const QRect& piece : pieces)
                if (piece.isValid())
                    next.push_back(piece);
        }
        // Only the largest: a piece inside another adds nothing.
        free.clear();
        for (std::size_t i = 0; i < next.size(); ++i) {
            bool inner = false;
            for (std::size_t j = 0; j < next.size() && !inner; ++j)
                inner = j != i && next[j].contains(next[i]) && (next[j] != next[i] || j < i);
            if (!inner)
                free.push_back(next[i]);
        }
    }
    return free;
}

namespace {

struct Choice {
    QRect place;
    long long cover = 0;   // of the windows to keep uncovered
    long long shortOf = 0; // of the wanted size
    int distance = 0;      // from the main window
    auto key() const { return std::tie(cover, shortOf, distance); }
};

// The best place beside the main window as it stands, if any side holds the
// smallest size.
std::optional<Choice> besideMain(const QRect& mainFrame, const std::vector<QRect>& keepUncovered,
                                 QSize wanted, QSize smallest, const QRect& screen) {
    std::optional<Choice> best;
    const auto consider = [&](const QRect& within) {
        const QSize size = wanted.boundedTo(within.size());
        if (size.width() < smallest.width() || size.height() < smallest.height())
            return;
        // Level with the main window, or next to it.
        const QPoint tries[] = {
            {clampInto(mainFrame.right() + 1, size.width(), within.left(), within.width()),
             clampInto(mainFrame.top(), size.height(), within.top(), within.height())},
            {clampInto(mainFrame.left() - size.width(), size.width(), within.left(),
                       within.width()),
             clampInto(mainFrame.top(), size.height(), within.top(), within.height())},
            {clampInto(mainFrame.left(), size.width(), within.left(), within.width()),
             clampInto(mainFrame.bottom() + 1, size.height(), within.top(), within.height())},
            {clampInto(mainFrame.left(), size.width(), within.left(), within.width()),
             clampInto(mainFrame.top() - size.height(), size.height(), within.top(),
                       within.height())},
        };
        for (const QPoint& at : tries) {
            const QRect place(at, size);
            const Choice choice{place, covered(place, keepUncovered),
                                area(QRect(QPoint(), wanted)) - area(place), gap(place, mainFrame)};
            if (!best || choice.key() < best->key())
                best = choice;
        }
    };
    // The room the screen leaves around the main window: the only places
    // where the tool window shows whole.
    for (const QRect& room : freeRectangles(screen, {mainFrame})) {
        // The parts of the room that the other windows leave free, and the
        // room itself, where those windows may be covered.
        for (const QRect& free : freeRectangles(room, keepUncovered))
            consider(free);
        consider(room);
    }
    return best;
}

} // namespace

ToolPlacement toolWindowPlace(const QRect& mainFrame, const std::vector<QRect>& keepUncovered,
                              QSize wanted, QSize smallest, const QRect& screen) {
    wanted = wanted.boundedTo(screen.size());
    smallest = smallest.boundedTo(wanted);
    if (const auto beside = besideMain(mainFrame, keepUncovered, wanted, smallest, screen))
        return {beside->place, mainFrame};

    // The main window at an edge of the screen, the nearest that makes room.
    const QRect moves[] = {
        mainFrame.translated(screen.left() - mainFrame.left(), 0),
        mainFrame.translated(screen.right() - mainFrame.right(), 0),
        mainFrame.translated(0, screen.top() - mainFrame.top()),
        mainFrame.translated(0, screen.bottom() - mainFrame.bottom()),
    };
    std::optional<ToolPlacement> moved;
    std::tuple<long long, long long, int> movedKey;
    for (const QRect& main : moves) {
        if (!screen.contains(main) || covered(main, keepUncovered) > 0)
            continue;
        const auto beside = besideMain(main, keepUncovered, wanted, smallest, screen);
        if (!beside)
            continue;
        const int way = (main.topLeft() - mainFrame.topLeft()).manhattanLength();
        const auto key = std::make_tuple(beside->cover, beside->shortOf, way);
        if (!moved || key < movedKey) {
            moved = ToolPlacement{beside->place, main};
            movedKey = key;
        }
    }
    if (moved)
        return *moved;

    // No room for the smallest size anywhere: the roomiest side, as it is.
    QRect roomiest;
    for (const QRect& room : freeRectangles(screen, {mainFrame}))
        if (area(room) > area(roomiest))
            roomiest = room;
    if (roomiest.isEmpty())
        return {QRect(screen.topLeft(), smallest), mainFrame};
    return {QRect(roomiest.topLeft(), wanted.boundedTo(roomiest.size())), mainFrame};
}

} // namespace pennovar::ui
