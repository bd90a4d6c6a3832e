// SPDX-License-Identifier: MIT
#pragma once

// pennovar-report --compare and --duplicates: the library's values written
// as text, TSV or JSON (docs/compare-json.md). The writers take the values
// only; the searches live in compare/.

#include "compare.h"
#include "duplicates.h"
#include "list_report.h"

#include <string>
#include <vector>

namespace pennovar {

enum class ReportFormat { Text, Tsv, Json };

void writeFileComparison(const compare::FileComparison& result, ReportFormat format,
                         ListOutput& out);
void writeFolderComparison(const compare::FolderComparison& result, ReportFormat format,
                           ListOutput& out);
void writeDuplicateGroups(const compare::DuplicateResult& result, ReportFormat format,
                          ListOutput& out);
void writeDuplicateFiles(const compare::DuplicateResult& result, ReportFormat format,
                         ListOutput& out);

// Compares two files or two folders; returns the exit status: 0 equal, 1
// different, 2 when a side could not be read or the two are not of a kind.
int compareReport(const std::string& a, const std::string& b,
                  const compare::CompareOptions& options, ReportFormat format, ListOutput& out,
                  ListOutput& errors);

// Returns the exit status: 0 when every file was read, else 1.
int duplicatesReport(const std::vector<std::string>& paths,
                     const compare::DuplicateOptions& options, bool wholeFiles, ReportFormat format,
                     ListOutput& out, ListOutput& errors);

} // namespace pennovar
