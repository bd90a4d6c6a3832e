// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pennovar {

class InputFile;

// What an analysis run found, as a value: the report's lines after the scan
// are written from it, and the folder check and the extractions read it
// instead of the report's text or the window's fields. When an error ended
// the run it holds what was found until then, and the error.
struct AnalysisResult {
    enum class Verdict {
        NotReached, // the run ended before its verdict
        Validated,  // the stored check sum is the one computed, and not 00
        NotValidated,
    };

    // The scan's: the bytes it read (the file's size once it reached the
    // end), the counts of exclusive starts and ends, the bytes inside
    // complete exclusives and those outside, and the share inside in percent.
    std::uint64_t size = 0;
    std::int64_t starts = 0;
    std::int64_t ends = 0;
    std::uint64_t exclusiveBytes = 0;
    std::int64_t bytesOutside = 0;
    std::uint64_t percentage = 0;
    // The biggest exclusive: the 1-based position of its F0 and its size
    // after the F0, its F7 included. With starts but no complete exclusive,
    // the start is the first F0's once the model step has looked for it.
    std::uint64_t biggestStart = 0;
    std::uint64_t biggestSize = 0;
    // The byte three after the biggest exclusive's F0, and the model it
    // names ("HX-1", "HS Series"; empty for any other byte).
    std::optional<std::uint8_t> modelByte;
    std::string_view modelName;
    // The byte before the biggest exclusive's F7, and the sum the check-sum
    // rule gives over its data; none when the run did not take them.
    std::optional<std::uint8_t> storedCheckSum;
    std::optional<std::uint8_t> computedCheckSum;
    // The byte the check sum starts from, and where the sum stopped: at the
    // stop rule, with the two bytes after it, or at the end of the file.
    std::optional<std::uint8_t> sumStartByte;
    std::optional<std::uint8_t> targetBytes[2];
    bool sumReachedEnd = false;
    Verdict verdict = Verdict::NotReached;
    // The message of the error that ended the run; empty when it completed.
    std::string error;

    bool completed() const noexcept { return verdict != Verdict::NotReached && error.empty(); }
};

// The analysis run on the chosen file, as the "Analyse  File" button starts
// it: the display reset, the file's name, the scan and every step after it.
// `result` is filled step by step; an error ends the run where it occurs and
// leaves there what was found until then.
void runAnalysis(Session& session, AnalysisResult& result);
// The same, for a caller that needs only the report and the fields.
void analyseChosenFile(Session& session);

// The scan and every step after it.
void AnalyseFile(Session& session, AnalysisResult& result);

// The scan that AnalyseFile starts with: reads to each F0 and measures the
// exclusive it starts, labelled Count 1 and Count 2 by turns, to the end of the
// file. It takes the steps of MeasureCount1 and MeasureCount2 (in
// tests/reference/, a byte at a time) a buffer stretch at a time.
void ScanExclusives(Session& session);

// The check sum of the biggest exclusive alone, as the run takes it.
void ComputeCheckSum(Session& session);

// The analysis run over one file on its own, as a freshly started program
// runs it once the file is chosen: the report goes to `console`, and an
// error that ends the run is kept in the value rather than thrown. The run
// reads its own descriptor of `input`; with no input the file is opened by
// `name`, for the run's own message of why it cannot be.
AnalysisResult analyseAlone(InputFile* input, const std::string& name, ReportConsole& console);
// Only the scan of such a run: the counts, sizes and the biggest exclusive.
AnalysisResult scanAlone(InputFile& input);

} // namespace pennovar
