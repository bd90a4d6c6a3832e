// SPDX-License-Identifier: MIT
#include "compare_rows.h"

#include <algorithm>

namespace pennovar::ui {

namespace {

// Lays two message sequences side by side as rows, held as stretches that are each a run of
// unchanged pairs or one difference. The constructor walks both sides once with two running
// counters and appends stretches in row order. Row and message numbers never fall from one stretch
// to the next, so lookups by row or by message are binary searches.
RowKind rowKind(compare::DifferenceKind kind) {
    switch (kind) {
    case compare::DifferenceKind::Removed:
        return RowKind::Removed;
    case compare::DifferenceKind::Added:
        return RowKind::Added;
    case compare::DifferenceKind::Changed:
        return RowKind::Changed;
    }
    return RowKind::Unchanged;
}

bool holdsA(RowKind kind) {
    return kind != RowKind::Added;
}
bool holdsB(RowKind kind) {
    return kind != RowKind::Removed;
}

} // namespace

// Differences must come in message order, since the counters only move forward. One removed
// message, index 3, with totals 5 and 4 gives unchanged rows 0 to 2, the removed row 3, then row 4
// pairing message 4 of A with message 3 of B.
CompareRows::CompareRows(const std::vector<compare::Difference>& differences,
                         std::uint64_t completeA, std::uint64_t completeB) {
    std::uint64_t a = 0, b = 0;
    // The unchanged messages before the next difference (or the end).
    const auto unchangedUpTo = [&](std::uint64_t untilA, std::uint64_t untilB) {
        // The inner min keeps each subtraction from wrapping when a counter is already past its
        // bound; the run is then 0.
        const std::uint64_t run =
            std::min(untilA - std::min(untilA, a), untilB - std::min(untilB, b));
        if (run > 0) {
            stretches_.push_back({rows_, a, b, run, std::nullopt, RowKind::Unchanged});
            rows_ += run;
            a += run;
            b += run;
        }
    };
    for (std::size_t d = 0; d < differences.size(); ++d) {
        const compare::Difference& difference = differences[d];
        const RowKind kind = rowKind(difference.kind);
        // The side a difference lacks does not bound the unchanged run.
        unchangedUpTo(difference.a ? difference.a->index : UINT64_MAX,
                      difference.b ? difference.b->index : UINT64_MAX);
        stretches_.push_back({rows_, a, b, 1, d, kind});
        ++rows_;
        a += holdsA(kind) ? 1 : 0;
        b += holdsB(kind) ? 1 : 0;
    }
    unchangedUpTo(completeA, completeB);
}

// Needs row < rows_, which each caller checks first. The first stretch starts at row 0, so the - 1
// then cannot wrap.
std::size_t CompareRows::stretchOfRow(std::uint64_t row) const {
    const auto after =
        std::upper_bound(stretches_.begin(), stretches_.end(), row,
                         [](std::uint64_t r, const Stretch& stretch) { return r < stretch.row; });
    return static_cast<std::size_t>(after - stretches_.begin()) - 1;
}

AlignedRow CompareRows::at(std::uint64_t row) const {
    AlignedRow aligned;
    if (row >= rows_)
        return aligned;
    const Stretch& s = stretches_[stretchOfRow(row)];
    const std::uint64_t into = row - s.row;
    aligned.kind = s.kind;
    aligned.difference = s.difference;
    if (holdsA(s.kind))
        aligned.a = s.a + into;
    if (holdsB(s.kind))
        aligned.b = s.b + into;
    return aligned;
}

std::uint64_t CompareRows::rowOf(std::uint64_t index, bool sideA) const {
    // The messages a stretch holds on that side, and the first of them.
    const auto count = [sideA](const Stretch& s) -> std::uint64_t {
        if (s.kind == RowKind::Unchanged)
            return s.length;
        return (sideA ? holdsA(s.kind) : holdsB(s.kind)) ? 1 : 0;
    };
    const auto first = [sideA](const Stretch& s) { return sideA ? s.a : s.b; };
    // first + count never falls along the stretches, as partition_point requires. A gap on this
    // side counts 0 and is passed over: in the constructor's example, message 3 of B skips the
    // removed row and lands on row 4.
    const auto holding =
        std::partition_point(stretches_.begin(), stretches_.end(),
                             [&](const Stretch& s) { return first(s) + count(s) <= index; });
    if (holding == stretches_.end())
        return rows_;
    return holding->row + (index - first(*holding));
}

std::uint64_t CompareRows::rowOfA(std::uint64_t index) const {
    return rowOf(index, true);
}

std::uint64_t CompareRows::rowOfB(std::uint64_t index) const {
    return rowOf(index, false);
}

std::optional<std::uint64_t> CompareRows::firstDifference() const {
    for (const Stretch& stretch : stretches_) {
        if (stretch.difference)
            return stretch.row;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CompareRows::nextDifference(std::uint64_t row) const {
    // Starts after the stretch holding row, so a row already on a difference moves on.
    for (std::size_t s = row < rows_ ? stretchOfRow(row) + 1 : stretches_.size();
         s < stretches_.size(); ++s) {
        if (stretches_[s].difference)
            return stretches_[s].row;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CompareRows::previousDifference(std::uint64_t row) const {
    // The loop steps back before it looks, so the stretch holding row is left out; a row past the
    // end starts from the last stretch.
    std::size_t s = row < rows_ ? stretchOfRow(row) : stretches_.size();
    while (s-- > 0) {
        if (stretches_[s].difference)
            return stretches_[s].row;
    }
    return std::nullopt;
}

std::vector<bool> differingBytes(const std::vector<std::uint8_t>& mine,
                                 const std::vector<std::uint8_t>& other) {
    // Starting from true covers the bytes beyond the end of other: {1, 2, 3} against {1, 5} gives
    // false, true, true.
    std::vector<bool> differs(mine.size(), true);
    for (std::size_t i = 0; i < std::min(mine.size(), other.size()); ++i)
        differs[i] = mine[i] != other[i];
    return differs;
}

} // namespace pennovar::ui
