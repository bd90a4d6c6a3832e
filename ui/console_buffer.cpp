// SPDX-License-Identifier: MIT
#include "console_buffer.h"

#include <algorithm>
#include <cstring>

namespace pennovar::ui {

void ConsoleBuffer::write(std::string_view text) {
    while (!text.empty()) {
        // As many characters as fit the rest of the row, copied at once.
        const auto room = static_cast<std::size_t>(Columns - cursorColumn_);
        const std::size_t n = std::min(room, text.size());
        std::memcpy(physical(cursorRow_) + cursorColumn_, text.data(), n);
        cursorColumn_ += static_cast<int>(n);
        text.remove_prefix(n);
        if (cursorColumn_ == Columns)
            nextRow();
    }
}

void ConsoleBuffer::lineEnd() {
    nextRow();
}

void ConsoleBuffer::writeLines(std::string_view text) {
    // Once Rows - 1 line ends have followed it, a row has scrolled away, and
    // nothing of it shows but that the next line began a row: find where the
    // lines that still show begin.
    std::size_t shownFrom = 0;
    int ends = 0;
    for (std::size_t at = text.size(); at > 0;) {
        const void* hit = ::memrchr(text.data(), '\n', at);
        if (!hit)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (++ends == Rows) {
            shownFrom = at + 1;
            break;
        }
    }
    if (shownFrom > 0 && cursorColumn_ != 0)
        nextRow();
    text.remove_prefix(shownFrom);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            write(text);
            return;
        }
        // The empty tail still points into the text: memcpy takes no null.
        writeLine(text.substr(0, end), text.substr(end, 0));
        text.remove_prefix(end + 1);
    }
}

void ConsoleBuffer::writeWrapping(std::string_view head, std::string_view tail) {
    // Wraps, or fills the row so that it wraps before the line end.
    write(head);
    write(tail);
    nextRow();
}

void ConsoleBuffer::clear() {
    for (auto& r : cells_)
        r.fill(' ');
    top_ = 0;
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

std::string_view ConsoleBuffer::row(int index) const {
    return std::string_view(cells_[ringIndex(index)].data(), Columns);
}

std::string ConsoleBuffer::rowText(int index) const {
    std::string_view r = row(index);
    const auto last = r.find_last_not_of(' ');
    return std::string(last == std::string_view::npos ? std::string_view() : r.substr(0, last + 1));
}

} // namespace pennovar::ui
