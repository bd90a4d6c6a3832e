// SPDX-License-Identifier: MIT
// The analysis run, its summary, model and check-sum steps, and the shared
// operations around them, driven as the window would drive them.

#include "analysis.h"
#include "count_increment.h"
#include "errors.h"
#include "handler.h"
#include "printable_name.h"
#include "printed_names.h"
#include "read_buffer.h"
#include "selection.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace pennovar;
using namespace pennovar::test;

namespace {

// A thread keeps the larger of its spare read buffers: a large file met
// among small ones then finds its buffer again, cleared no more.
TEST(ReadBuffer, LargerSpareBuffersAreKept) {
    // Whatever spares earlier tests left are held, so that none is free.
    const ReadBuffer held[] = {newReadBuffer(1), newReadBuffer(1)};
    {
        ReadBuffer large = newReadBuffer(256 * 1024);
        large[0] = 0xA5; // a former file's byte stays in a spare buffer
        const ReadBuffer small1 = newReadBuffer(64);
        const ReadBuffer small2 = newReadBuffer(100);
    } // the two small ones become the spares, then the large one is given back
    const ReadBuffer again = newReadBuffer(256 * 1024);
    EXPECT_EQ(again[0], 0xA5);
}

// A new buffer is zero in every byte, whether mapped as a huge page of its
// own or allocated; each kind goes back to the system in the way it came,
// from the spares too when its thread ends.
TEST(ReadBuffer, NewBuffersAreZeroAndGoBackAsTheyCame) {
    std::thread([] {
        for (const std::size_t size :
             {std::size_t{64}, std::size_t{100'000}, std::size_t{128 * 1024}, std::size_t{300'000},
              std::size_t{2 * 1024 * 1024}}) {
            SCOPED_TRACE(size);
            // The thread's two spares, where they fit, go to these: the third is new.
            const ReadBuffer held[] = {newReadBuffer(size), newReadBuffer(size)};
            ReadBuffer fresh = newReadBuffer(size);
            EXPECT_EQ(std::count(fresh.get(), fresh.get() + size, 0), static_cast<long>(size));
            std::fill(fresh.get(), fresh.get() + size, 0x5A);
            for (const ReadBuffer& h : held)
                h[size - 1] = 0x5A;
        }
    }).join();
}

Bytes withByte(Bytes data, std::size_t index, std::uint8_t value) {
    data.at(index) = value;
    return data;
}

// Runs the analysis as a click would, the error (if any) shown once.
struct Analysed {
    std::string report;
    std::vector<std::string> errors;
};

Analysed analyse(Program& program) {
    RecordingErrors errors;
    const std::size_t before = program.console.text.size();
    runHandler(errors, [&] { analyseChosenFile(program.session); });
    return {program.console.text.substr(before), errors.messages};
}

Analysed analyseFile(const Bytes& data, const std::string& name = "REG01.EVT") {
    TempDir dir;
    Program program;
    program.choose(dir.write(name, data));
    return analyse(program);
}

} // namespace

TEST(AnalysisRun, ThirteenByteExampleReportsEveryExclusive) {
    TempDir dir;
    Program program;
    program.choose(dir.write("REG01.EVT", ThirteenByteExample));
    const Analysed run = analyse(program);

    EXPECT_TRUE(run.errors.empty());
    EXPECT_GOLDEN("analyse-thirteen-bytes.txt", run.report);
    const SharedState& s = program.session.state;
    EXPECT_EQ(s.BytesCounted, 13u);
    EXPECT_EQ(s.ExclusiveTotal, 7u);
    EXPECT_EQ(s.BiggestSize, 4u);
    EXPECT_EQ(s.BiggestStart, 6u);
    EXPECT_EQ(program.fields.Edit1, "3");
    EXPECT_EQ(program.fields.Edit2, "2");
    EXPECT_EQ(program.fields.Label17, "53%");
    EXPECT_EQ(program.fields.Label3, "4");
    EXPECT_EQ(program.fields.Label15, "Report Completed");
    EXPECT_TRUE(program.fields.DelBtnVisible);
    EXPECT_EQ(program.console.clears, 1);
}

TEST(AnalysisRun, CheckSumExampleIsValidated) {
    TempDir dir;
    Program program;
    program.choose(dir.write("HS.EVT", CheckSumExample));
    const Analysed run = analyse(program);

    EXPECT_TRUE(run.errors.empty());
    EXPECT_GOLDEN("analyse-checksum-valid.txt", run.report);
    EXPECT_EQ(program.session.state.StoredCheckSum, 0x3A);
    EXPECT_EQ(program.session.state.RunningSum, 0x3A);
    EXPECT_EQ(program.fields.Label17, "100%");
    EXPECT_TRUE(program.fields.hhALed3);
    EXPECT_FALSE(program.fields.DelBtnVisible);
}

TEST(AnalysisRun, WrongStoredCheckSumIsNotValidatedAndShowsTheComputedSum) {
    TempDir dir;
    Program program;
    program.choose(dir.write("HS.EVT", withByte(CheckSumExample, 14, 0x3B)));
    const Analysed run = analyse(program);

    EXPECT_GOLDEN("analyse-checksum-invalid.txt", run.report);
    EXPECT_EQ(program.fields.Label17, "93%");
    EXPECT_FALSE(program.fields.hhALed3);
}

TEST(AnalysisRun, ValidatedLampStaysLitThroughLaterFailingFiles) {
    TempDir dir;
    Program program;
    program.choose(dir.write("good.evt", CheckSumExample));
    analyse(program);
    program.choose(dir.write("bad.evt", withByte(CheckSumExample, 14, 0x3B)));
    analyse(program);
    EXPECT_TRUE(program.fields.hhALed3);
    EXPECT_EQ(program.fields.Label17, "93%");
}

// What the check-sum steps write, for exclusives that exercise the escape rule
// and the stop rule; each case is a whole file.
struct CheckSumCase {
    const char* name;
    Bytes file;
    const char* trace; // from "Start CS from " to the verdict line
};

class CheckSumTrace : public testing::TestWithParam<CheckSumCase> {};

TEST_P(CheckSumTrace, WritesTraceAndVerdict) {
    const Analysed run = analyseFile(GetParam().file);
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    const auto from = run.report.find("Start CS from ");
    const auto to = run.report.find("\n\n ------------ End of Report");
    ASSERT_NE(from, std::string::npos) << run.report;
    EXPECT_EQ(run.report.substr(from, to - from), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Exclusives, CheckSumTrace,
    testing::Values(
        CheckSumCase{
            "MarkerFiftyJoinsAndTargetsReachTheEnd",
            bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x50, 0x11, 0x3A, 0xF7}),
            "Start CS from 01\n\nCombination Target 3AF7\n"
            "First Exclusive Starts at byte No: 1\n"
            "Data Check Sum 59 was NOT Validated"},
        CheckSumCase{
            "MarkerAfterLowByteIsExaminedOnItsOwn",
            bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x50, 0x60, 0x03, 0x11, 0x22, 0xF7}),
            "Start CS from 01\n\nCombination Target 1122\n"
            "First Exclusive Starts at byte No: 1\n"
            "Data Check Sum 16 was NOT Validated"},
        CheckSumCase{"EightByteExclusiveSumsOneByte",
                     bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x03, 0xF7}),
                     "Start CS from 01\n\nCombination Target 0203\n"
                     "First Exclusive Starts at byte No: 1\n"
                     "Data Check Sum 01 was NOT Validated"},
        CheckSumCase{"ZeroStoredSumIsNeverAccepted",
                     bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x40, 0x40, 0x00, 0x11, 0x00, 0xF7}),
                     "Start CS from 40\n\nCombination Target 1100\n"
                     "First Exclusive Starts at byte No: 1\n"
                     "Data Check Sum 00 was NOT Validated"},
        // One byte long: the limit is negative, so the first byte read stops.
        CheckSumCase{"ShortExclusiveStopsAtOnce",
                     bytes({0xF0, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
                     "Start CS from 00\n\nCombination Target 0000\n"
                     "First Exclusive Starts at byte No: 1\n"
                     "Data Check Sum 00 was NOT Validated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalysisRun, SummaryOutcomes) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool delBtn;
    };
    Bytes six;
    for (int i = 0; i < 6; ++i) {
        const Bytes one = bytes({0xF0, 0x43, 0x10, 0x0B, 0x00, 0x01, 0x02, 0x03, 0xF7});
        six.insert(six.end(), one.begin(), one.end());
    }
    Bytes big(1001, 0x01);
    big.front() = 0xF0;
    big.back() = 0xF7; // 1000 bytes after the F0
    const Case cases[] = {
        {"ten bytes without F0",
         Bytes(10, 0x41),
         {"Total File Size = 10\nUnused Exclusive Bytes = 10\nPercentage Exclusive = 0%\n"
          " Number of Exclusive Starts Found = 0\n Number of Exclusive Ends Found   = 0\n"
          " Biggest Exclusive File Size      = 0 Bytes\n\n\n\n"
          "               ------------------------\n"
          "               ???  File is Inconsistent   ???  \n"
          "               ------------------------\n"
          "\nFirst Exclusive Starts at byte No: 0\nData Check Sum 00 was NOT Validated\n"},
         {"Starts Don't", "Yamaha"},
         true},
        {"six exclusives",
         six,
         {"*********** File is good *****************\n\n"
          "***** May Not be a Rego File though? *****\n\n"
          " Possible Demo or EVT file ?\n\nYamaha Model ID = 0B = HX-1\n"},
         {"Inconsistent"},
         false},
        {"biggest of 1000 bytes",
         big,
         {"*********** File is good *****************\n\n\nYamaha Model ID = 01\n"},
         {"Rego", "Demo"},
         false},
        {"two of three bytes inside",
         bytes({0x00, 0xF0, 0xF7}),
         {"Percentage Exclusive = 33%\n"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Program program;
        program.choose(dir.write("f", c.file));
        const Analysed run = analyse(program);
        for (const std::string& text : c.present)
            EXPECT_NE(run.report.find(text), std::string::npos) << text << "\nin:\n" << run.report;
        for (const std::string& text : c.absent)
            EXPECT_EQ(run.report.find(text), std::string::npos) << text;
        EXPECT_EQ(program.fields.DelBtnVisible, c.delBtn);
    }
}

TEST(AnalysisRun, ScanCountsExclusivesAsFramed) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t bytes, total, biggest, start;
        const char* starts;
        const char* ends;
    };
    const Case cases[] = {
        {"shortest", bytes({0xF0, 0xF7}), 2, 1, 1, 1, "1", "1"},
        {"F0 inside an exclusive is data", bytes({0xF0, 0x01, 0xF0, 0x02, 0xF7}), 5, 4, 4, 1, "1",
         "1"},
        {"stray F7 only counted", bytes({0xF7, 0x00, 0xF0, 0x43, 0x10, 0x0B, 0x01, 0x02, 0xF7}), 9,
         6, 6, 3, "1", "1"},
        {"equal sizes keep the first",
         bytes({0xF0, 0x43, 0x10, 0x0B, 0x00, 0xF7, 0xF0, 0x43, 0x10, 0x0B, 0x00, 0xF7}), 12, 10, 5,
         1, "2", "2"},
        {"ends on F0", bytes({0xF0, 0x43, 0x10, 0x0B, 0x00, 0xF7, 0x00, 0xF0}), 8, 5, 5, 1, "2",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Program program;
        program.choose(dir.write("f", c.file));
        analyse(program);
        const SharedState& s = program.session.state;
        EXPECT_EQ(s.BytesCounted, c.bytes);
        EXPECT_EQ(s.ExclusiveTotal, c.total);
        EXPECT_EQ(s.BiggestSize, c.biggest);
        EXPECT_EQ(s.BiggestStart, c.start);
        EXPECT_EQ(program.fields.Edit1, c.starts);
        EXPECT_EQ(program.fields.Edit2, c.ends);
    }
}

TEST(AnalysisRun, RunningCountsShowTheScanUnderWay) {
    // A console that looks at the running counts at every exclusive's line,
    // as the window does when it repaints.
    struct Watching : StringConsole {
        void writeNumberLine(std::string_view text, std::uint64_t number) override {
            StringConsole::writeNumberLine(text, number);
            seen.push_back(session->runningCounts());
        }
        Session* session = nullptr;
        std::vector<std::optional<RunningCounts>> seen;
    };
    TempDir dir;
    Watching console;
    MemoryFields fields;
    Session session(console, fields);
    console.session = &session;
    OpenChosenFile(session, dir.write("f", ThirteenByteExample));
    EXPECT_FALSE(session.runningCounts());
    RecordingErrors errors;
    runHandler(errors, [&] { analyseChosenFile(session); });
    ASSERT_EQ(console.seen.size(), 2u);
    for (std::size_t i = 0; i < console.seen.size(); ++i) {
        ASSERT_TRUE(console.seen[i]);
        EXPECT_EQ(console.seen[i]->starts, std::optional<std::int64_t>(i + 1));
        EXPECT_EQ(console.seen[i]->ends, std::optional<std::int64_t>(i + 1));
    }
    // Only while the scan lives: afterwards the fields hold the counts.
    EXPECT_FALSE(session.runningCounts());
    EXPECT_EQ(fields.Edit1, "3");
    EXPECT_EQ(fields.Edit2, "2");
}

TEST(AnalysisRun, SecondRunGivesTheSameReport) {
    TempDir dir;
    Program program;
    program.choose(dir.write("f", ThirteenByteExample));
    const Analysed first = analyse(program);
    const Analysed second = analyse(program);
    EXPECT_EQ(first.report, second.report);
}

TEST(AnalysisRun, ExclusiveWithoutEndTakesModelFromFirstF0) {
    TempDir dir;
    Program program;
    program.choose(dir.write("f", bytes({0x00, 0xF0, 0x43, 0x70, 0x0B, 0x12, 0x00})));
    const Analysed run = analyse(program);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_NE(run.report.find("Yamaha Model ID = 0B = HX-1\n"), std::string::npos);
    EXPECT_NE(run.report.find("First Exclusive Starts at byte No: 2\n"), std::string::npos);
    EXPECT_EQ(program.session.state.BiggestStart, 2u);
}

TEST(AnalysisRun, ModelReadPastTheEndEndsTheRun) {
    // F0 F7: the model byte would lie past the end.
    TempDir dir;
    Program program;
    program.choose(dir.write("f", bytes({0xF0, 0xF7})));
    const Analysed run = analyse(program);
    ASSERT_EQ(run.errors, std::vector<std::string>{"Read beyond end of file"});
    EXPECT_EQ(run.report.find("Yamaha"), std::string::npos);
    EXPECT_EQ(run.report.find("End of Report"), std::string::npos);
    EXPECT_EQ(program.fields.Label15, "Analysis Pending");
}

TEST(AnalysisRun, TargetReadPastTheEndEndsTheRunWithoutVerdict) {
    const Analysed run = analyseFile(bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}));
    ASSERT_EQ(run.errors, std::vector<std::string>{"Read beyond end of file"});
    EXPECT_NE(run.report.find("Yamaha Model ID = 4C\nStart CS from F7\n\n"), std::string::npos);
    EXPECT_EQ(run.report.find("Data Check Sum"), std::string::npos);
}

// The mends of faults that would otherwise give wrong results.

TEST(Mends, NothingWrapsAtSixteenBits) {
    // 70000 bytes, with the only exclusive past 64 KiB: model and check sum
    // come from its true place.
    Bytes file(70000, 0x00);
    const std::size_t at = 66000;
    const Bytes exclusive = withByte(CheckSumExample, 3, 0x0B);
    std::copy(exclusive.begin(), exclusive.end(), file.begin() + at);
    TempDir dir;
    Program program;
    program.choose(dir.write("big.evt", file));
    EXPECT_EQ(program.fields.Label14, "70000 Bytes");
    const Analysed run = analyse(program);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_NE(run.report.find("Total File Size = 70000\n"), std::string::npos);
    EXPECT_NE(run.report.find("Unused Exclusive Bytes = 69985\n"), std::string::npos);
    EXPECT_NE(run.report.find("Yamaha Model ID = 0B = HX-1\n"), std::string::npos);
    EXPECT_NE(run.report.find("First Exclusive Starts at byte No: 66001\n"), std::string::npos);
    EXPECT_NE(run.report.find("has been correctly validated"), std::string::npos) << run.report;
    EXPECT_EQ(program.session.state.BiggestStart, 66001u);
}

TEST(Mends, NoSumOfAnEarlierFileShowsInTheVerdict) {
    TempDir dir;
    Program program;
    program.choose(dir.write("good.evt", CheckSumExample));
    analyse(program);
    program.choose(dir.write("open.evt", bytes({0x00, 0xF0, 0x43, 0x70, 0x0B, 0x12, 0x00})));
    const Analysed run = analyse(program);
    EXPECT_NE(run.report.find("Data Check Sum 00 was NOT Validated\n"), std::string::npos)
        << run.report;
}

TEST(Mends, FirstF0SearchStartsAtTheFirstByte) {
    TempDir dir;
    Program program;
    program.choose(dir.write("f", bytes({0x00, 0x11, 0x22, 0xF0})));
    const Analysed run = analyse(program);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Read beyond end of file"});
    EXPECT_EQ(run.report.find("Yamaha"), std::string::npos);
    EXPECT_EQ(program.session.state.BiggestStart, 4u);
}

TEST(Mends, EmptyFileReportsNoShareAndCompletes) {
    TempDir dir;
    Program program;
    program.choose(dir.write("empty.evt", {}));
    const Analysed run = analyse(program);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_GOLDEN("analyse-empty.txt", run.report);
    EXPECT_EQ(program.fields.Label17, "0%");
    EXPECT_EQ(program.fields.Label15, "Report Completed");
}

// The shared operations.

TEST(SharedOperations, AnalysisWithoutFileOnlyFlashes) {
    Program program;
    program.fields.DelBtnVisible = true;
    const Analysed run = analyse(program);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.report, "");
    EXPECT_EQ(program.console.clears, 0);
    EXPECT_FALSE(program.fields.DelBtnVisible);
    EXPECT_EQ(program.fields.Button1Colour, Colour::Red);
    EXPECT_TRUE(program.fields.Timer1Enabled);
}

TEST(SharedOperations, FlashShowsSixTicksThenStaysGreen) {
    Program program;
    Session& s = program.session;
    s.RequestFile();
    std::vector<Colour> seen{program.fields.Button1Colour};
    for (int tick = 0; tick < 4; ++tick) {
        s.flashFileButton();
        seen.push_back(program.fields.Button1Colour);
    }
    s.RequestFile(); // a second request starts again from red
    seen.push_back(program.fields.Button1Colour);
    for (int tick = 0; tick < 6; ++tick) {
        EXPECT_TRUE(program.fields.Timer1Enabled);
        s.flashFileButton();
        seen.push_back(program.fields.Button1Colour);
    }
    EXPECT_FALSE(program.fields.Timer1Enabled);
    const Colour R = Colour::Red, G = Colour::Green;
    EXPECT_EQ(seen, (std::vector<Colour>{R, G, R, G, R, R, G, R, G, R, G, G}));
}

// Field texts and what one count increment makes of them (nullptr: the
// conversion error).
struct IncrementCase {
    const char* text;
    const char* result;
};
const IncrementCase IncrementCases[] = {
    {"41", "42"},
    {"9", "10"},
    {"999999999", "1000000000"},
    {"0041", "42"},
    {"1999", "2000"},
    {"0", "1"},
    {"-1", "0"},
    {"+7", "8"},
    // Counts are 64 bits wide: no wrap past the 32-bit limit.
    {"2147483647", "2147483648"},
    {"4294967295", "4294967296"},
    {"9223372036854775806", "9223372036854775807"},
    {"abc", nullptr},
    {"", nullptr},
    {"4 2", nullptr},
    {"9223372036854775808", nullptr},
    {"1.5", nullptr},
    {"+-1", nullptr},
};

TEST(SharedOperations, CountIncrement) {
    for (const IncrementCase& c : IncrementCases) {
        SCOPED_TRACE(c.text);
        Program program;
        program.fields.Edit1 = c.text;
        if (c.result) {
            reference::IncrementCount(program.session, EditField::Starts);
            EXPECT_EQ(program.fields.Edit1, c.result);
        } else {
            try {
                reference::IncrementCount(program.session, EditField::Starts);
                ADD_FAILURE() << "no conversion error";
            } catch (const ConversionError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "'" + std::string(c.text) + "' is not a valid integer value");
            }
        }
    }
}

TEST(Mends, ScanCountsEndWhereTheIncrementRuleEnds) {
    // One exclusive, its start and end counted from the texts in the fields:
    // the scan's own counting must give what one increment of each gives.
    TempDir dir;
    const std::string path = dir.write("f", bytes({0x00, 0xF0, 0x01, 0xF7, 0x00}));
    for (const IncrementCase& c : IncrementCases) {
        SCOPED_TRACE(c.text);
        Program program;
        program.choose(path);
        program.fields.Edit1 = c.text;
        program.fields.Edit2 = c.text;
        RecordingErrors errors;
        runHandler(errors, [&] { ScanExclusives(program.session); });
        if (c.result) {
            EXPECT_TRUE(errors.messages.empty());
            EXPECT_EQ(program.fields.Edit1, c.result);
            EXPECT_EQ(program.fields.Edit2, c.result);
        } else {
            EXPECT_EQ(errors.messages, std::vector<std::string>{"'" + std::string(c.text) +
                                                                "' is not a valid integer value"});
            EXPECT_EQ(program.fields.Edit1, c.text);
        }
    }
}

TEST(SharedOperations, UserTextInCountFieldEndsTheRunAtTheSummary) {
    TempDir dir;
    Program program;
    program.choose(dir.write("f", CheckSumExample));
    // Typed after the run reset the field: the first increment fails.
    struct TypingFields : MemoryFields {
        void setEditText(EditField f, std::string_view t) override {
            MemoryFields::setEditText(f, f == EditField::Starts && t == "0" ? "x" : t);
        }
    };
    TypingFields fields;
    Session session(program.console, fields);
    session.state.SourceFile.openByName(dir.path() / "f");
    session.state.FileOpen = true;
    RecordingErrors errors;
    runHandler(errors, [&] { analyseChosenFile(session); });
    EXPECT_EQ(errors.messages, std::vector<std::string>{"'x' is not a valid integer value"});
    EXPECT_EQ(fields.Label15, "Analysis Pending");
}

TEST(Mends, FileNameWithoutFolderCutsOnlyAtSlash) {
    EXPECT_EQ(nameWithoutFolder("/home/me/REG01.EVT"), "REG01.EVT");
    EXPECT_EQ(nameWithoutFolder("REG01.EVT"), "REG01.EVT");
    EXPECT_EQ(nameWithoutFolder("/REG01.EVT"), "REG01.EVT");
    // On this system "\\" and ":" are characters of a name.
    EXPECT_EQ(nameWithoutFolder("/songs/Song: A.evt"), "Song: A.evt");
    EXPECT_EQ(nameWithoutFolder("back\\slash.evt"), "back\\slash.evt");
    EXPECT_EQ(nameWithoutFolder("C:\\MIDI\\REG01.EVT"), "C:\\MIDI\\REG01.EVT");
}

TEST(Mends, ReportAndCaptionNameKeepColonsAndBackslashes) {
    TempDir dir;
    Program program;
    program.choose(dir.write("Song: A\\B.evt", ThirteenByteExample));
    EXPECT_EQ(program.fields.Form1Caption, "Song: A\\B.evt");
    const Analysed run = analyse(program);
    EXPECT_EQ(run.report.rfind(" File Requested = Song: A\\B.evt\n\n", 0), 0u) << run.report;
}

// A name could drive the terminal that shows the report: its control
// characters are escaped, in the report line as everywhere a name is printed.
TEST(Mends, NamesArePrintedWithTheirControlCharactersEscaped) {
    for (const PrintedName& c : PrintedNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printableName(c.name), c.printed);
        const Analysed run = analyseFile(ThirteenByteExample, c.name);
        EXPECT_EQ(run.errors, std::vector<std::string>{});
        EXPECT_EQ(run.report.rfind(" File Requested = " + c.printed + "\n\n", 0), 0u)
            << run.report.substr(0, 60);
    }
    // A backslash is kept: escaped text stays as it is when escaped again.
    EXPECT_EQ(printableName("a\\x1b: File not found"), "a\\x1b: File not found");
    EXPECT_EQ(printableName(""), "");
    EXPECT_EQ(printableName(std::string("\0\xc2", 2)), "\\x00\xc2");
}

// The byte file itself.

TEST(ByteFileOps, PositionsAndEnd) {
    TempDir dir;
    ByteFile file;
    EXPECT_FALSE(file.isOpen());
    file.openByName(dir.write("f", bytes({1, 2, 3})));
    EXPECT_EQ(file.size(), 3u);
    EXPECT_EQ(file.readNext(), 1);
    file.seek(2);
    EXPECT_EQ(file.position(), 2u);
    EXPECT_FALSE(file.atEnd());
    EXPECT_EQ(file.readNext(), 3);
    EXPECT_TRUE(file.atEnd());
    file.seek(10); // accepted; the read after it fails
    try {
        file.readNext();
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_STREQ(e.what(), "Read beyond end of file");
    }
    file.close();
    EXPECT_FALSE(file.isOpen());
    file.rewind(); // a bound but closed file opens again at 0
    EXPECT_EQ(file.readNext(), 1);
}

TEST(ByteFileOps, EmptyFileIsAtEndAtOnce) {
    TempDir dir;
    ByteFile file;
    file.openByName(dir.write("f", {}));
    EXPECT_TRUE(file.atEnd());
}

TEST(ByteFileOps, OperationsOnClosedFileGiveError103) {
    TempDir dir;
    ByteFile file;
    file.openByName(dir.write("f", bytes({1})));
    file.close();
    const std::function<void()> ops[] = {
        [&] { file.readNext(); }, [&] { file.atEnd(); }, [&] { file.seek(0); },
        [&] { file.position(); }, [&] { file.size(); },  [&] { file.close(); },
        [&] { file.buffered(); },
    };
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), 103);
            EXPECT_STREQ(e.what(), "I/O error 103");
        }
    }
}

TEST(ByteFileOps, BlockAfterBlockReadsTheFileAsItIs) {
    // Several blocks, read through and from places inside them.
    std::mt19937 random(11);
    Bytes data(ByteFile::BufferSize * 5 + 17);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    TempDir dir;
    ByteFile file;
    file.openByName(dir.write("f", data));
    auto readAll = [&](std::uint64_t from) {
        file.seek(static_cast<std::int64_t>(from));
        for (;;) {
            const std::span<const std::uint8_t> part = file.buffered();
            if (part.empty())
                break;
            ASSERT_TRUE(std::equal(part.begin(), part.end(),
                                   data.begin() + static_cast<std::ptrdiff_t>(file.position())));
            // Some of it, then the rest.
            const std::size_t some = part.size() / 3;
            file.advance(some);
            ASSERT_EQ(file.buffered().data(), part.data() + some);
            file.advance(part.size() - some);
        }
        ASSERT_TRUE(file.atEnd());
        ASSERT_EQ(file.position(), data.size());
    };
    readAll(0);
    readAll(ByteFile::BufferSize * 2 + 5);
    file.seek(3);
    EXPECT_EQ(file.readNext(), data[3]);
    readAll(1);
    file.close();
    file.rewind();
    readAll(0);
}

TEST(ByteFileOps, OpenFailures) {
    TempDir dir;
    const std::string existing = dir.write("f", bytes({1}));
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        std::string path;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {(dir.path() / "missing.evt").string(), 2, "File not found"},
        {(dir.path() / "no-folder" / "f.evt").string(), 3, "Invalid filename"},
        {existing + "/below-a-file", 3, "Invalid filename"},
        {(dir.path() / "folder").string(), 5, "File access denied"},
        {"/dev/zero", 5, "File access denied"},
        {(dir.path() / "fifo").string(), 5, "File access denied"},
        {(dir.path() / "socket").string(), 5, "File access denied"},
        {(dir.path() / "loop").string(), 40, "I/O error 40"},
    };
    // Refused by type before any open: a FIFO without a writer would block a
    // blocking open, and one with a writer would lose its data.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir.path() / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ByteFile file;
        try {
            file.openByName(c.path);
            ADD_FAILURE() << "opened";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(file.isBound());
        EXPECT_FALSE(file.isOpen());
    }
    ::close(listener);
}

TEST(ByteFileOps, BoundDescriptorRewindsThroughItselfAndIsNeverErased) {
    TempDir dir;
    const std::string path = dir.write("copy", bytes({1, 2, 3}));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The name is gone, as for the unnamed copy of a stream.
    std::filesystem::remove(path);
    ByteFile file;
    file.openDescriptor(fd, "-");
    EXPECT_EQ(file.boundName(), "-");
    EXPECT_EQ(file.size(), 3u);
    EXPECT_EQ(file.readNext(), 1);
    file.rewind();
    EXPECT_EQ(file.readNext(), 1);
    file.close();
    EXPECT_FALSE(file.isOpen());
    file.rewind();
    EXPECT_EQ(file.readNext(), 1);
    try {
        file.erase();
        ADD_FAILURE() << "erased";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), io_code::AccessDenied);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "-"));
    // Only a regular file is taken.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[1]);
    ByteFile stream;
    try {
        stream.openDescriptor(pipeFds[0], "-");
        ADD_FAILURE() << "a pipe taken";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), io_code::AccessDenied);
    }
    EXPECT_FALSE(stream.isOpen());
    // A later name takes the place of the descriptor.
    file.openByName(dir.write("named", bytes({7})));
    EXPECT_FALSE(file.isBoundToDescriptor());
    EXPECT_EQ(file.readNext(), 7);
}

TEST(ByteFileOps, OpenNeverCreatesOrChangesTheFile) {
    TempDir dir;
    const std::string path = dir.write("f", bytes({9, 8, 7}));
    {
        ByteFile file;
        file.openByName(path);
        while (!file.atEnd())
            file.readNext();
    }
    EXPECT_EQ(readBytes(path), bytes({9, 8, 7}));
    ByteFile missing;
    EXPECT_THROW(missing.openByName((dir.path() / "new").string()), IoError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
}

namespace {

// A console that lets something happen to the file while it writes the
// first exclusive's line, as a window's dispatch would.
class HookConsole : public StringConsole {
public:
    void writeNumberLine(std::string_view text, std::uint64_t number) override {
        StringConsole::writeNumberLine(text, number);
        if (hook) {
            const auto act = std::move(hook);
            hook = nullptr;
            act();
        }
    }
    std::function<void()> hook;
};

void setModified(const std::string& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(Mends, ReportNeverDescribesTwoFiles) {
    // Two exclusives, the second the biggest: the model and check-sum steps
    // reopen the file after the scan has passed the first one's line.
    Bytes data = bytes({0xF0, 0x01, 0xF7});
    data.insert(data.end(), CheckSumExample.begin(), CheckSumExample.end());
    const Bytes other = withByte(data, 6, 0x0B);
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& otherPath)> act;
        const char* error; // nullptr: the run completes
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, nullptr},
        {"another file renamed over it",
         [](auto& path, auto& otherPath) { std::filesystem::rename(otherPath, path); },
         "File changed during the run"},
        {"truncated in place", [](auto& path, auto&) { std::filesystem::resize_file(path, 10); },
         "File changed during the run"},
        {"grown in place", [](auto& path, auto&) { std::filesystem::resize_file(path, 100); },
         "File changed during the run"},
        {"copied over in place, same size",
         [](auto& path, auto& otherPath) {
             std::filesystem::copy_file(otherPath, path,
                                        std::filesystem::copy_options::overwrite_existing);
             setModified(path, 1000000000);
         },
         "File changed during the run"},
        {"deleted", [](auto& path, auto&) { std::filesystem::remove(path); }, "File not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("REG01.EVT", data);
        const std::string otherPath = dir.write("OTHER.EVT", other);
        setModified(path, 1500000000);
        HookConsole console;
        MemoryFields fields;
        Session session(console, fields);
        OpenChosenFile(session, path);
        console.hook = [&] { c.act(path, otherPath); };
        RecordingErrors errors;
        const bool completed = runHandler(errors, [&] { analyseChosenFile(session); });
        if (!c.error) {
            EXPECT_TRUE(completed);
            EXPECT_TRUE(errors.messages.empty());
            EXPECT_EQ(fields.Label15, "Report Completed");
            continue;
        }
        EXPECT_EQ(errors.messages, std::vector<std::string>{c.error});
        EXPECT_EQ(fields.Label15, "Analysis Pending");
        EXPECT_EQ(console.text.find("Yamaha Model ID"), std::string::npos) << console.text;
        EXPECT_EQ(console.text.find("Check Sum"), std::string::npos) << console.text;
    }
}

TEST(Mends, FileChangedBetweenTwoRunsIsReadAnew) {
    // Each run is a handler of its own: the second one reports the new file.
    TempDir dir;
    Program program;
    const std::string path = dir.write("f", ThirteenByteExample);
    program.choose(path);
    EXPECT_TRUE(analyse(program).errors.empty());
    dir.write("f", CheckSumExample);
    const Analysed second = analyse(program);
    EXPECT_TRUE(second.errors.empty());
    EXPECT_NE(second.report.find("has been correctly validated"), std::string::npos)
        << second.report;
}

TEST(ByteFileOps, FileDeletedAfterChoiceFailsAtTheNextRewind) {
    TempDir dir;
    Program program;
    const std::string path = dir.write("f", ThirteenByteExample);
    program.choose(path);
    std::filesystem::remove(path);
    const Analysed run = analyse(program);
    EXPECT_EQ(run.errors, std::vector<std::string>{"File not found"});
    EXPECT_EQ(program.fields.Label15, "Analysis Pending");
}
