// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace pennovar::ui {

// The text of the report console: 80 columns by 25 rows. Writing wraps after
// the last column, a line end or a wrap below the last row drops the top row,
// and clearing blanks every cell. Rows are kept as a ring, so scrolling costs
// one blank row and not a move of the whole screen.
class ConsoleBuffer {
public:
    static constexpr int Columns = 80;
    static constexpr int Rows = 25;

    ConsoleBuffer() { clear(); }

    // Puts each character at the cursor and moves it one column right.
    void write(std::string_view text);
    void lineEnd();
    // write(head), write(tail), lineEnd() in one step: the scan ends one such
    // line per exclusive.
    void writeLine(std::string_view head, std::string_view tail) {
        if (head.size() + tail.size() >= static_cast<std::size_t>(Columns - cursorColumn_)) {
            writeWrapping(head, tail);
            return;
        }
        // Fits the rest of the row without reaching its end.
        char* cell = physical(cursorRow_) + cursorColumn_;
        std::memcpy(cell, head.data(), head.size());
        std::memcpy(cell + head.size(), tail.data(), tail.size());
        nextRow();
    }
    // Lines, each ended by '\n', as write and lineEnd would put them, and a
    // last one maybe without: of a long text only its last lines are put,
    // the rows of the others scrolling away in any case.
    void writeLines(std::string_view text);
    void clear();

    // Row 0 is the top row on screen; always Columns characters.
    std::string_view row(int index) const;
    // The row without its trailing blanks.
    std::string rowText(int index) const;
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }

private:
    void writeWrapping(std::string_view head, std::string_view tail);
    void nextRow() {
        cursorColumn_ = 0;
        if (cursorRow_ + 1 < Rows) {
            ++cursorRow_;
            return;
        }
        // Scroll: the top row goes and becomes the new, blank bottom row.
        top_ = top_ + 1 < Rows ? top_ + 1 : 0;
        std::memset(physical(Rows - 1), ' ', Columns);
    }
    // Index of the ring's row that shows as row `index` (0 to Rows - 1).
    int ringIndex(int index) const {
        const int at = top_ + index;
        return at < Rows ? at : at - Rows;
    }
    char* physical(int index) { return cells_[ringIndex(index)].data(); }

    std::array<std::array<char, Columns>, Rows> cells_{};
    int top_ = 0;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
};

} // namespace pennovar::ui
