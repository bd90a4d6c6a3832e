// SPDX-License-Identifier: MIT
#pragma once

// The folder check's rows as text: the column names and each row's cells, as
// the report tool's table and TSV and the folder check window show them.

#include "folder_summary.h"

#include <array>
#include <string>
#include <vector>

namespace pennovar::summary {

// The columns, in their order, with the names used by every format.
inline constexpr std::array<const char*, 23> ColumnNames = {
    "path",         "size",          "container", "message_count", "complete",
    "unterminated", "interrupted",   "stray_f7",  "bytes_outside", "checksum_good",
    "checksum_bad", "checksum_none", "embedded",  "makers",        "starts",
    "ends",         "biggest",       "model",     "escape_valid",  "analysis_error",
    "error",        "notes",         "verdict",
};

// The maker names, separated by "; ".
std::string joinedMakers(const SummaryRow& row);
// The row's values as text, one per column, empty where there is none.
std::vector<std::string> rowCells(const SummaryRow& row);
// One field of TSV: quoted as a spreadsheet reads it when it holds a tab, a
// line end or a quote.
std::string tsvField(const std::string& text);

} // namespace pennovar::summary
