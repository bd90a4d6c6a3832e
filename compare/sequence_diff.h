// SPDX-License-Identifier: MIT
#pragma once

// The shortest edit script between two sequences, as diff finds it between
// lines: Myers' O(ND) algorithm, searching from both ends for the middle
// snake and splitting there, in memory linear in the sequences' lengths.
// Where a part would take more than CostLimit steps from either end, it is
// split at the furthest point reached instead, as diff does: the script is
// then still correct, if not always the shortest, and two unrelated
// sequences take time proportional to their length.
//
// A stop flag, when given, is looked at every so many comparisons: once it
// is set, the search gives up and says so, and its marks mean nothing.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace pennovar::compare {

struct DiffMarks {
    std::vector<bool> removed; // by index into the first sequence
    std::vector<bool> added;   // by index into the second
    bool stopped = false;      // given up through the stop flag; both empty then
};

// Elements compared between two looks at the stop flag: well under a
// millisecond's worth.
inline constexpr std::uint32_t DiffStopCheckInterval = 1u << 16;

namespace detail {
struct DiffStopped {};

template <class Runs>
void diffInto(DiffMarks& marks, std::int64_t n, std::int64_t m, Runs& runs,
              std::int64_t costLimit) {
    marks.removed.assign(static_cast<std::size_t>(n), false);
    marks.added.assign(static_cast<std::size_t>(m), false);

    // The furthest x reached on each diagonal k = x - y, for diagonals
    // within `radius` of a centre.
    struct Diagonals {
        std::int64_t centre = 0, radius = 0;
        std::vector<std::int64_t> x;
        void reset(std::int64_t c, std::int64_t r) {
            centre = c;
            radius = r;
            x.assign(static_cast<std::size_t>(2 * r + 3), 0);
        }
        std::int64_t& operator[](std::int64_t k) {
            return x[static_cast<std::size_t>(k - centre + radius + 1)];
        }
    } forward, backward;

    struct Part {
        std::int64_t xoff, xlim, yoff, ylim;
    };
    std::vector<Part> pending{{0, n, 0, m}};
    while (!pending.empty()) {
        auto [xoff, xlim, yoff, ylim] = pending.back();
        pending.pop_back();
        const std::int64_t head = runs.forward(xoff, yoff, std::min(xlim - xoff, ylim - yoff));
        xoff += head;
        yoff += head;
        const std::int64_t tail = runs.backward(xlim, ylim, std::min(xlim - xoff, ylim - yoff));
        xlim -= tail;
        ylim -= tail;
        if (xoff == xlim) {
            for (std::int64_t y = yoff; y < ylim; ++y)
                marks.added[static_cast<std::size_t>(y)] = true;
            continue;
        }
        if (yoff == ylim) {
            for (std::int64_t x = xoff; x < xlim; ++x)
                marks.removed[static_cast<std::size_t>(x)] = true;
            continue;
        }

        const std::int64_t dmin = xoff - ylim, dmax = xlim - yoff;
        const std::int64_t fmid = xoff - yoff, bmid = xlim - ylim;
        const bool odd = ((fmid - bmid) & 1) != 0;
        forward.reset(fmid, costLimit + 1);
        backward.reset(bmid, costLimit + 1);
        std::int64_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
        forward[fmid] = xoff;
        backward[bmid] = xlim;
        std::int64_t xmid = -1, ymid = -1;
        for (std::int64_t cost = 1; xmid < 0; ++cost) {
            // One more step from the start.
            if (fmin > dmin)
                forward[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                forward[++fmax + 1] = -1;
            else
                --fmax;
            for (std::int64_t d = fmax; d >= fmin; d -= 2) {
                const std::int64_t lo = forward[d - 1], hi = forward[d + 1];
                std::int64_t x = lo >= hi ? lo + 1 : hi;
                std::int64_t y = x - d;
                if (x < xlim && y < ylim) {
                    const std::int64_t snake = runs.forward(x, y, std::min(xlim - x, ylim - y));
                    x += snake;
                    y += snake;
                }
                forward[d] = x;
                if (odd && bmin <= d && d <= bmax && backward[d] <= x) {
                    xmid = x;
                    ymid = y;
                    break;
                }
            }
            if (xmid >= 0)
                break;
            // One more step from the end.
            if (bmin > dmin)
                backward[--bmin - 1] = INT64_MAX;
            else
                ++bmin;
            if (bmax < dmax)
                backward[++bmax + 1] = INT64_MAX;
            else
                --bmax;
            for (std::int64_t d = bmax; d >= bmin; d -= 2) {
                const std::int64_t lo = backward[d - 1], hi = backward[d + 1];
                std::int64_t x = lo < hi ? lo : hi - 1;
                std::int64_t y = x - d;
                if (xoff < x && yoff < y) {
                    const std::int64_t snake = runs.backward(x, y, std::min(x - xoff, y - yoff));
                    x -= snake;
                    y -= snake;
                }
                backward[d] = x;
                if (!odd && fmin <= d && d <= fmax && x <= forward[d]) {
                    xmid = x;
                    ymid = y;
                    break;
                }
            }
            if (xmid >= 0 || cost < costLimit)
                continue;
            // Too costly: cut where either search got furthest.
            std::int64_t fbest = -1, fx = 0;
            for (std::int64_t d = fmax; d >= fmin; d -= 2) {
                const std::int64_t x = std::min(forward[d], xlim);
                const std::int64_t y = x - d;
                if (y > ylim)
                    continue;
                if (x + y > fbest) {
                    fbest = x + y;
                    fx = x;
                }
            }
            std::int64_t bbest = INT64_MAX, bx = 0;
            for (std::int64_t d = bmax; d >= bmin; d -= 2) {
                const std::int64_t x = std::max(xoff, backward[d]);
                const std::int64_t y = x - d;
                if (y < yoff)
                    continue;
                if (x + y < bbest) {
                    bbest = x + y;
                    bx = x;
                }
            }
            // Never at a corner: the part would not shrink.
            const bool forwardAtEnd = fbest == xlim + ylim;
            if (!forwardAtEnd && fbest - (xoff + yoff) >= (xlim + ylim) - bbest) {
                xmid = fx;
                ymid = fbest - fx;
            } else {
                xmid = bx;
                ymid = bbest - bx;
            }
        }
        pending.push_back({xmid, xlim, ymid, ylim});
        pending.push_back({xoff, xmid, yoff, ymid});
    }
}

// Counts the stretches of equal elements, and looks at the stop flag once
// their count since the last look reaches the interval: a long stretch is
// counted whole, a mismatch as one.
template <class Runs> class StoppableRuns {
public:
    StoppableRuns(Runs& runs, const std::atomic<bool>* stop) : runs_(runs), stop_(stop) {}
    std::int64_t forward(std::int64_t x, std::int64_t y, std::int64_t most) {
        return counted(runs_.forward(x, y, most));
    }
    std::int64_t backward(std::int64_t x, std::int64_t y, std::int64_t most) {
        return counted(runs_.backward(x, y, most));
    }

private:
    std::int64_t counted(std::int64_t run) {
        budget_ -= run + 1;
        if (budget_ <= 0) {
            budget_ = DiffStopCheckInterval;
            if (stop_ && stop_->load(std::memory_order_relaxed))
                throw DiffStopped{};
        }
        return run;
    }
    Runs& runs_;
    const std::atomic<bool>* stop_;
    std::int64_t budget_ = DiffStopCheckInterval;
};

// Stretches found one element at a time.
template <class Equal> struct ElementRuns {
    Equal& equal;
    std::int64_t forward(std::int64_t x, std::int64_t y, std::int64_t most) {
        std::int64_t k = 0;
        while (k < most && equal(x + k, y + k))
            ++k;
        return k;
    }
    std::int64_t backward(std::int64_t x, std::int64_t y, std::int64_t most) {
        std::int64_t k = 0;
        while (k < most && equal(x - 1 - k, y - 1 - k))
            ++k;
        return k;
    }
};

} // namespace detail

// As diffSequences below, with the stretches of equal elements found by `runs`:
// runs.forward(x, y, most) is how many pairs (x, y), (x + 1, y + 1)... are
// equal, at most `most`; runs.backward(x, y, most) the same for the pairs
// (x - 1, y - 1), (x - 2, y - 2)... A sequence kept in blocks compares a
// block's elements in one loop that way.
template <class Runs>
DiffMarks diffSequencesByRuns(std::int64_t n, std::int64_t m, Runs&& runs,
                              const std::atomic<bool>* stop = nullptr,
                              std::int64_t costLimit = 256) {
    DiffMarks marks;
    if (stop && stop->load(std::memory_order_relaxed)) {
        marks.stopped = true;
        return marks;
    }
    detail::StoppableRuns<std::remove_reference_t<Runs>> stoppable(runs, stop);
    try {
        detail::diffInto(marks, n, m, stoppable, costLimit);
    } catch (const detail::DiffStopped&) {
        marks = {};
        marks.stopped = true;
    }
    return marks;
}

// equal(i, j): element i of the first sequence equals element j of the second.
template <class Equal>
DiffMarks diffSequences(std::int64_t n, std::int64_t m, Equal&& equal,
                        const std::atomic<bool>* stop = nullptr, std::int64_t costLimit = 256) {
    detail::ElementRuns<std::remove_reference_t<Equal>> runs{equal};
    return diffSequencesByRuns(n, m, runs, stop, costLimit);
}

} // namespace pennovar::compare
