// SPDX-License-Identifier: MIT
#pragma once

// The rows of two files' message tables side by side, aligned as the
// comparison matched them: an unchanged message beside its twin, a changed
// one beside its new form, a removed one beside a gap, an added one beside a
// gap on the other side. Runs of unchanged messages are kept as one stretch,
// so a file of millions of messages costs only its differences. No Qt here:
// the window's tables and tests read the same arithmetic.

#include "compare.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pennovar::ui {

enum class RowKind : std::uint8_t { Unchanged, Removed, Added, Changed };

struct AlignedRow {
    RowKind kind = RowKind::Unchanged;
    // The message on each side, as its number among that file's complete
    // messages; nothing: a gap on that side.
    std::optional<std::uint64_t> a, b;
    // Index into FileComparison::differences; nothing for an unchanged row.
    std::optional<std::size_t> difference;
};

class CompareRows {
public:
    CompareRows() = default;
    // `completeA`, `completeB`: the complete messages of each file.
    CompareRows(const std::vector<compare::Difference>& differences, std::uint64_t completeA,
                std::uint64_t completeB);

    std::uint64_t size() const { return rows_; }
    AlignedRow at(std::uint64_t row) const;
    // The row showing message `index` of side A or B.
    std::uint64_t rowOfA(std::uint64_t index) const;
    std::uint64_t rowOfB(std::uint64_t index) const;
    // The first row of a difference, of one after `row`, of one before it;
    // nothing when none.
    std::optional<std::uint64_t> firstDifference() const;
    std::optional<std::uint64_t> nextDifference(std::uint64_t row) const;
    std::optional<std::uint64_t> previousDifference(std::uint64_t row) const;

private:
    // A stretch of rows: unchanged ones (any number), or one difference.
    struct Stretch {
        std::uint64_t row;    // its first row
        std::uint64_t a, b;   // the messages of both sides at its first row
        std::uint64_t length; // rows
        std::optional<std::size_t> difference;
        RowKind kind;
    };
    std::size_t stretchOfRow(std::uint64_t row) const;
    std::uint64_t rowOf(std::uint64_t index, bool sideA) const;

    std::vector<Stretch> stretches_;
    std::uint64_t rows_ = 0;
};

// Which bytes of `mine` differ from `other`: those at the same position with
// another value, and those beyond the end of `other`.
std::vector<bool> differingBytes(const std::vector<std::uint8_t>& mine,
                                 const std::vector<std::uint8_t>& other);

} // namespace pennovar::ui
