// SPDX-License-Identifier: MIT
// The analysis run's value: what a caller learns of a file without reading
// the report or the window's fields, also when an error ends the run.

#include "analysis.h"
#include "errors.h"
#include "handler.h"
#include "input_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pennovar;
using namespace pennovar::test;

namespace {

using Verdict = AnalysisResult::Verdict;

// Compares the fields of the analysis result with expected values. A table of small files is run
// through a session inside a handler, then on its own without one, and expectValue checks the
// results of both against the same row. The remaining tests cover a missing file, a scan stopped
// by a failing console, the scan without the steps after it, and a handler started inside another.
// withByte changes a copy, so a row can vary one byte of a shared example.
Bytes withByte(Bytes data, std::size_t index, std::uint8_t value) {
    data.at(index) = value;
    return data;
}

// The table fills this by position, so a field added or moved here shifts the values of every row.
struct ValueCase {
    const char* name;
    Bytes data;
    std::uint64_t size;
    std::int64_t starts, ends;
    // A complete exclusive counts as the distance from its F0 to its F7, one less than its bytes:
    // F0 01 02 03 F7 gives 4.
    std::uint64_t exclusiveBytes;
    // Rounded down: 15 of 16 bytes is 93.75 and gives 93, 7 of 13 gives 53.
    std::uint64_t percentage;
    // The start is counted from 1, which leaves 0 for a file without an F0; an F0 at offset 1
    // gives 2. Without an end the start is still set and the size stays 0.
    std::uint64_t biggestStart, biggestSize;
    // The third byte after the F0 at biggestStart; empty when there is no F0 or the file ends
    // before that byte.
    std::optional<std::uint8_t> model;
    std::string_view modelName;
    // Both are empty without a complete exclusive. The stored one is the byte just before the F7.
    std::optional<std::uint8_t> stored, computed;
    Verdict verdict;
    std::string error;
};

// In the 16 bytes of CheckSumExample, index 14 is the stored check sum and index 3 the model.
// Changing the model leaves the computed sum at 3A, as that byte is not part of it.
const ValueCase ValueCases[] = {
    {"empty", {}, 0, 0, 0, 0, 0, 0, 0, {}, "", {}, {}, Verdict::NotValidated, ""},
    {"a stray F7 and no exclusive",
     bytes({0x00, 0xF7, 0x11}),
     3,
     0,
     0,
     0,
     0,
     0,
     0,
     {},
     "",
     {},
     {},
     Verdict::NotValidated,
     ""},
    {"one exclusive with a valid check sum", CheckSumExample, 16, 1, 1, 15, 93, 1, 15, 0x72,
     "HS Series", 0x3A, 0x3A, Verdict::Validated, ""},
    {"the same, its stored check sum spoilt", withByte(CheckSumExample, 14, 0x3B), 16, 1, 1, 15, 93,
     1, 15, 0x72, "HS Series", 0x3B, 0x3A, Verdict::NotValidated, ""},
    {"the same, another model", withByte(CheckSumExample, 3, 0x0B), 16, 1, 1, 15, 93, 1, 15, 0x0B,
     "HX-1", 0x3A, 0x3A, Verdict::Validated, ""},
    // Three starts, two ends: the biggest is the second, F0 01 02 03 F7,
    // whose sum stops at once on the byte after it.
    {"three starts, two ends", ThirteenByteExample, 13, 3, 2, 7, 53, 6, 4, 0x03, "", 0x03, 0x05,
     Verdict::NotValidated, ""},
    // No complete exclusive: the model is read after the first F0.
    {"an exclusive without its end",
     bytes({0xF0, 0x43, 0x10, 0x72, 0x01}),
     5,
     1,
     0,
     0,
     0,
     1,
     0,
     0x72,
     "HS Series",
     {},
     {},
     Verdict::NotValidated,
     ""},
    // The model byte lies beyond the end: the run ends there, its value
    // holding what the scan and the summary found.
    {"an F0 as the last byte",
     bytes({0x00, 0xF0}),
     2,
     1,
     0,
     0,
     0,
     2,
     0,
     {},
     "",
     {},
     {},
     Verdict::NotReached,
     "Read beyond end of file"},
};

void expectValue(const ValueCase& c, const AnalysisResult& r) {
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.starts, c.starts);
    EXPECT_EQ(r.ends, c.ends);
    EXPECT_EQ(r.exclusiveBytes, c.exclusiveBytes);
    // Follows from two other fields, so one byte of each complete exclusive counts as outside: 16
    // - 15 gives 1 for CheckSumExample, though its exclusive fills the file.
    EXPECT_EQ(r.bytesOutside, static_cast<std::int64_t>(c.size - c.exclusiveBytes));
    EXPECT_EQ(r.percentage, c.percentage);
    EXPECT_EQ(r.biggestStart, c.biggestStart);
    EXPECT_EQ(r.biggestSize, c.biggestSize);
    EXPECT_EQ(r.modelByte, c.model);
    EXPECT_EQ(r.modelName, c.modelName);
    EXPECT_EQ(r.storedCheckSum, c.stored);
    EXPECT_EQ(r.computedCheckSum, c.computed);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.completed(), c.error.empty());
}

} // namespace

TEST(AnalysisValue, HoldsWhatTheRunFound) {
    for (const ValueCase& c : ValueCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Program program;
        program.choose(dir.write("f.evt", c.data));
        AnalysisResult result;
        RecordingErrors errors;
        // The result lives outside the lambda, so what the run filled in before an error can still
        // be compared once the handler has recorded that error.
        runHandler(errors, [&] { runAnalysis(program.session, result); });
        // On this path the message goes to the handler, not into the result, and is copied over
        // for expectValue. at(0) throws when nothing was recorded, which fails the case.
        if (!c.error.empty())
            result.error = errors.messages.at(0);
        expectValue(c, result);
        // The report says the same as the value.
        EXPECT_NE(program.console.text.find("Total File Size = " + std::to_string(c.size) + "\n"),
                  std::string::npos);
    }
}

TEST(AnalysisValue, OfAFileOnItsOwnKeepsTheError) {
    for (const ValueCase& c : ValueCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("f.evt", c.data);
        StringConsole console;
        // With a null input the file is opened from its path; below, an input already open has to
        // give the same value and the same report.
        expectValue(c, analyseAlone(nullptr, path, console));
        const auto input = InputFile::open(path);
        StringConsole again;
        expectValue(c, analyseAlone(input.get(), path, again));
        EXPECT_EQ(again.text, console.text);
    }
}

TEST(AnalysisValue, OfAFileThatCannotBeOpenedIsItsError) {
    TempDir dir;
    StringConsole console;
    const AnalysisResult result =
        analyseAlone(nullptr, (dir.path() / "missing.evt").string(), console);
    EXPECT_EQ(result.error, "File not found");
    EXPECT_EQ(result.verdict, Verdict::NotReached);
    EXPECT_EQ(result.size, 0u);
}

TEST(AnalysisValue, OfAScanEndedByAnErrorHoldsItsCountsSoFar) {
    // Four exclusives of sizes 2, 3, 4 and 5 after a byte outside; the line of
    // the third fails once its exclusive is measured and counted.
    const Bytes data = bytes({0x00, 0xF0, 0x01, 0xF7, 0xF0, 0x01, 0x02, 0xF7, 0xF0, 0x01, 0x02,
                              0x03, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7});
    TempDir dir;
    BasicProgram<FailingConsole> program;
    program.console.failAt = 3;
    program.choose(dir.write("f.evt", data));
    AnalysisResult result;
    RecordingErrors errors;
    EXPECT_FALSE(runHandler(errors, [&] { runAnalysis(program.session, result); }));
    EXPECT_EQ(errors.messages, std::vector<std::string>{IoError::system(EIO).what()});
    // The bytes up to and including the third F7, 1 + 3 + 4 + 5, not the 19 of the whole file.
    EXPECT_EQ(result.size, 13u);
    EXPECT_EQ(result.starts, 3);
    EXPECT_EQ(result.ends, 3);
    // 2 + 3 + 4; the third exclusive is already the biggest, its F0 at offset 8 counted from 1 as
    // 9.
    EXPECT_EQ(result.exclusiveBytes, 9u);
    EXPECT_EQ(result.biggestStart, 9u);
    EXPECT_EQ(result.biggestSize, 4u);
    // The model is read only after the scan, so it stays empty although a biggest exclusive is
    // known.
    EXPECT_FALSE(result.modelByte);
    EXPECT_EQ(result.verdict, Verdict::NotReached);
}

// The table's row for the same bytes has model 03 and two check sums; here they have to stay
// empty.
TEST(AnalysisValue, OfTheScanAloneIsTheBiggestExclusive) {
    TempDir dir;
    const auto input = InputFile::open(dir.write("f.evt", ThirteenByteExample));
    const AnalysisResult result = scanAlone(*input);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.size, 13u);
    EXPECT_EQ(result.starts, 3);
    EXPECT_EQ(result.ends, 2);
    EXPECT_EQ(result.biggestStart, 6u);
    EXPECT_EQ(result.biggestSize, 4u);
    // Nothing after the scan is taken.
    EXPECT_FALSE(result.modelByte);
    EXPECT_FALSE(result.storedCheckSum);
}

TEST(HandlerScopeDeathTest, AHandlerStartedInsideAnotherEndsTheProgram) {
    // The block runs in a child process, so its end does not take the other tests along. Both
    // scopes need names: an unnamed one would be destroyed before the next began.
    EXPECT_DEATH(
        {
            const HandlerScope outer;
            const HandlerScope inner;
        },
        "a handler was started inside another");
}
