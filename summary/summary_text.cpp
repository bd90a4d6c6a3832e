// SPDX-License-Identifier: MIT
#include "summary_text.h"

#include "hex_text.h"
#include "printable_name.h"

namespace pennovar::summary {

// Turns one row of the folder check into text. rowCells builds a cell for each column and takes
// the makers cell from joinedMakers; it leaves its cells unquoted, so a TSV writer has to pass
// them through tsvField.
std::string joinedMakers(const SummaryRow& row) {
    std::string text;
    for (const std::string& name : row.makers) {
        if (!text.empty())
            text += "; ";
        text += name;
    }
    return text;
}

std::vector<std::string> rowCells(const SummaryRow& row) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    // Without a known container the size and the counts are empty cells, not zeros that would read
    // as measured.
    const bool counted = row.containerKnown;
    const auto count = [&](std::uint64_t v) { return counted ? n(v) : std::string(); };
    // The order has to follow ColumnNames by hand, as nothing here compares the two. An analysed
    // row with model -1 gets an empty model cell.
    return {
        printableName(row.path),
        count(row.size),
        counted ? catalog::name(row.container) : "",
        count(row.messageCount),
        count(row.complete),
        count(row.unterminated),
        count(row.interrupted),
        count(row.strayF7),
        count(row.bytesOutside),
        count(row.checksumGood),
        count(row.checksumBad),
        count(row.checksumNone),
        count(row.embedded),
        joinedMakers(row),
        row.analysed ? n(row.starts) : "",
        row.analysed ? n(row.ends) : "",
        row.analysed ? n(row.biggest) : "",
        row.analysed && row.model >= 0 ? hexByte(static_cast<std::uint8_t>(row.model)) : "",
        row.analysed ? (row.escapeValid ? "yes" : "no") : "",
        row.analysisError,
        row.error,
        row.notes,
        catalog::name(row.verdict),
    };
}

std::string tsvField(const std::string& text) {
    if (text.find_first_of("\t\n\r\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace pennovar::summary
