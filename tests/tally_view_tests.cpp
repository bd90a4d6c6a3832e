// SPDX-License-Identifier: MIT
// The start and end tallies and the four dump views, driven as the window
// would drive them, and through pennovar-report.

#include "analysis.h"
#include "byte_steps.h"
#include "errors.h"
#include "handler.h"
#include "tallies.h"
#include "test_support.h"
#include "views.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

using namespace pennovar;
using namespace pennovar::test;

namespace {

class CountingPause : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override {
        ++count;
        EXPECT_EQ(duration, std::chrono::milliseconds(100));
    }
    int count = 0;
};

// The example file of the views: F7 outside a run, two runs, bytes between.
const Bytes Example =
    bytes({0x01, 0x02, 0xF7, 0x03, 0xF0, 0x43, 0x10, 0xF7, 0x05, 0xF0, 0x11, 0xF7, 0x06});
const Bytes NoStart = bytes({0x41, 0x42, 0xF7, 0x43});

// An exclusive of `length` bytes, its F0 and F7 included; the bytes between
// count up from `first`, staying below 80.
Bytes exclusive(std::size_t length, int first = 0) {
    Bytes run{0xF0};
    for (std::size_t i = 1; i + 1 < length; ++i)
        run.push_back(static_cast<std::uint8_t>((first + static_cast<int>(i) - 1) % 0x50));
    run.push_back(0xF7);
    return run;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A program with a file chosen; each step returns what it wrote.
struct Inspection {
    explicit Inspection(const Bytes& data, const std::string& name = "REG01.EVT")
        : path(dir.write(name, data)) {
        program.choose(path);
    }

    std::string run(const std::function<void(Session&)>& handler) {
        const std::size_t before = program.console.text.size();
        runHandler(errors, [&] { handler(program.session); });
        return program.console.text.substr(before);
    }
    std::string analyse() { return run(analyseChosenFile); }
    std::string biggest() {
        return run([this](Session& session) { showBiggest(session, pause); });
    }

    TempDir dir;
    std::string path;
    Program program;
    RecordingErrors errors;
    CountingPause pause;
    SharedState& state = program.session.state;
    MemoryFields& fields = program.fields;
};

// Every view and both tallies on one file, each output closed by a mark, so
// that a line a view leaves open shows.
std::string everyView(const Bytes& data) {
    std::string all;
    const auto add = [&all](const std::string& title, const std::string& output) {
        all += "=== " + title + "\n" + output + "<end>\n";
    };
    Inspection file(data);
    add("start tally", file.run(tallyStarts));
    add("end tally", file.run(tallyEnds));
    add("exclusives", file.run(showExclusives));
    add("biggest, before any analysis", file.biggest());
    add("first", file.run(showFirstExclusive));
    add("lead-in", file.run(showLeadIn));
    file.analyse();
    add("biggest, after an analysis", file.biggest());
    add("first, after an analysis", file.run(showFirstExclusive));
    EXPECT_TRUE(file.errors.messages.empty() || data.empty() || data == NoStart)
        << file.errors.messages.front();
    return all;
}

} // namespace

TEST(InspectionGolden, ExampleFileInEveryView) {
    EXPECT_GOLDEN("views-example.txt", everyView(Example));
}

TEST(InspectionGolden, EmptyFileInEveryView) {
    EXPECT_GOLDEN("views-empty.txt", everyView({}));
}

TEST(InspectionGolden, FileWithoutStartInEveryView) {
    EXPECT_GOLDEN("views-no-start.txt", everyView(NoStart));
}

TEST(ExclusivesView, RunOf400BytesIsShownWholeAndTheViewGoesOn) {
    Inspection file(join({bytes({0x05}), exclusive(400), bytes({0x06}), exclusive(3)}));
    EXPECT_GOLDEN("exclusives-run-400.txt", file.run(showExclusives));
    EXPECT_EQ(file.state.SourceFile.position(), 405u);
}

TEST(ExclusivesView, RunOf401BytesStopsTheViewAfterItsF7) {
    Inspection file(join({bytes({0x05}), exclusive(401), exclusive(3)}));
    const std::string out = file.run(showExclusives);
    EXPECT_GOLDEN("exclusives-run-401.txt", out);
    // All 401 bytes, the F7 included, on a line left open; nothing after it.
    EXPECT_EQ(out.size(),
              std::string("300 bytes from Start of first Found Exclusive\n\n").size() + 401 * 3);
    EXPECT_EQ(out.substr(out.size() - 6), "4E F7 ");
    EXPECT_EQ(file.state.CurrentByte, 0xF7);
    EXPECT_EQ(file.state.SourceFile.position(), 402u);
}

TEST(ExclusivesView, LongerRunStopsOnIts401stByte) {
    Inspection file(join({exclusive(1000), exclusive(3)}));
    const std::string out = file.run(showExclusives);
    EXPECT_EQ(out.substr(out.size() - 6), "4E 4F "); // bytes 400 and 401 of the run
    EXPECT_EQ(file.state.SourceFile.position(), 401u);
    EXPECT_EQ(file.state.CurrentByte, 0x4F);
}

TEST(BiggestView, ExclusiveOf250BytesShowsHeadBannerTailThenEveryLaterRun) {
    // The biggest exclusive has 249 bytes after its F0; the runs after it are
    // shown in full, an F7 between them as an empty line.
    const Bytes data =
        join({bytes({0x01, 0xF0, 0x43, 0xF7}), exclusive(250, 1), bytes({0x02, 0xF7}),
              exclusive(5, 0x20), bytes({0x03}), exclusive(120, 0x30)});
    Inspection file(data);
    file.analyse();
    ASSERT_EQ(file.state.BiggestStart, 5u);
    ASSERT_EQ(file.state.BiggestSize, 249u);
    const std::string out = file.biggest();
    EXPECT_GOLDEN("biggest-250.txt", out);
    // Four F7s from the biggest exclusive's F0 on: its own, the stray one, the two runs'.
    EXPECT_EQ(file.pause.count, 4);
    EXPECT_EQ(file.state.BiggestStart, 5u);
    EXPECT_EQ(file.state.BiggestSize, 249u);
}

// M4: no byte twice, the banner only where the head of the biggest exclusive ends.
TEST(BiggestView, EveryByteShownOnceAndTheBannerAtMostOnce) {
    const std::string banner = "******* Tail of Biggest Exclusive ***************";
    const struct {
        const char* name;
        Bytes data;
        std::size_t shownBytes; // hex bytes in the whole view
        bool banner;
    } cases[] = {
        // Biggest of 100 bytes followed by bytes that are no F0: banner on its F7, once.
        {"100 bytes then others", join({exclusive(100), bytes({1, 2, 3, 4, 5, 6})}), 100, true},
        {"150 bytes", join({exclusive(150), exclusive(20)}), 150 + 20, true},
        {"99 bytes", join({exclusive(99), exclusive(40), exclusive(50)}), 99 + 40 + 50, false},
        // Later runs take the head count past 100 outside the biggest exclusive.
        {"60 bytes then more runs", join({exclusive(60), exclusive(50), exclusive(45)}),
         60 + 50 + 45, false},
        {"300 bytes", join({exclusive(300), exclusive(30)}), 99 + 101 + 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspection file(c.data);
        file.analyse();
        const std::string out = file.biggest();
        std::size_t hex = 0;
        for (std::size_t i = 0; i + 2 < out.size(); ++i) {
            if (out[i + 2] == ' ' && std::isxdigit(static_cast<unsigned char>(out[i])) &&
                std::isxdigit(static_cast<unsigned char>(out[i + 1])) &&
                (i == 0 || out[i - 1] == ' ' || out[i - 1] == '\n'))
                ++hex;
        }
        EXPECT_EQ(hex, c.shownBytes) << out;
        const auto first = out.find(banner);
        EXPECT_EQ(first != std::string::npos, c.banner) << out;
        if (first != std::string::npos) {
            EXPECT_EQ(out.find(banner, first + 1), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("F0 F0"), std::string::npos) << out;
    }
}

TEST(BiggestView, MendedOutputsByHand) {
    // The example: each run once, two pauses.
    {
        Inspection file(Example);
        file.analyse();
        EXPECT_EQ(file.biggest(), "******* Head of Biggest Exclusive Found ***************\n\n"
                                  "F0 43 10 F7 \nF0 11 F7 \n\n"
                                  " Total Indeterminate - unused bytes = 2\n"
                                  " Total Bytes in File                = 9\n");
        EXPECT_EQ(file.pause.count, 2);
    }
    // A start but no complete exclusive: the run to the end, no pause.
    {
        Inspection file(bytes({0x00, 0xF0, 0x43, 0x70, 0x0B, 0x12, 0x00}));
        file.analyse();
        ASSERT_EQ(file.state.BiggestStart, 2u);
        ASSERT_EQ(file.state.BiggestSize, 0u);
        EXPECT_EQ(file.biggest(), "******* Head of Biggest Exclusive Found ***************\n\n"
                                  "F0 43 70 0B 12 00 \n"
                                  " Total Indeterminate - unused bytes = 6\n"
                                  " Total Bytes in File                = 6\n");
        EXPECT_EQ(file.pause.count, 0);
    }
    // The biggest exclusive of exactly 100 bytes: banner once, on its F7.
    {
        Inspection file(join({exclusive(100), bytes({0x01, 0x02})}));
        file.analyse();
        EXPECT_GOLDEN("biggest-100.txt", file.biggest());
        EXPECT_EQ(file.pause.count, 1);
    }
}

TEST(BiggestView, StrayF7PausesAndWritesAnEmptyLine) {
    Inspection file(join({exclusive(4), bytes({0x01, 0xF7, 0xF7})}));
    file.analyse();
    EXPECT_EQ(file.biggest(), "******* Head of Biggest Exclusive Found ***************\n\n"
                              "F0 00 01 F7 \n\n\n\n"
                              " Total Indeterminate - unused bytes = 3\n"
                              " Total Bytes in File                = 7\n");
    EXPECT_EQ(file.pause.count, 3);
}

// M5: each F0 is announced with the bytes before it in the file.
TEST(FirstExclusiveView, AnnouncesEachStartWithTheBytesBeforeIt) {
    Inspection file(Example);
    file.state.BiggestStart = 5;
    const std::string out = file.run(showFirstExclusive);
    EXPECT_NE(out.find("First Ex Start Found after 4 Bytes\nF0 43 10 F7 \n05 \n"
                       "First Ex Start Found after 9 Bytes\nF0 11 F7 \n"),
              std::string::npos)
        << out;

    Inspection startsWithF0(join({exclusive(4), bytes({0x01})}));
    startsWithF0.state.BiggestStart = 7;
    EXPECT_EQ(startsWithF0.run(showFirstExclusive),
              "******* First Found Exclusive File ***************\n\n\n"
              "First Ex Start Found after 0 Bytes\nF0 00 01 F7 \n01 "
              " Total Bytes in File                = 4\n");
}

TEST(FirstExclusiveView, StopsOnThe51stByteAfterTheFirstStart) {
    Inspection file(join({bytes({0x01, 0x02}), exclusive(100)}));
    const std::string out = file.run(showFirstExclusive);
    EXPECT_GOLDEN("first-stops.txt", out);
    EXPECT_EQ(file.state.SourceFile.position(), 2u + 52u);
    EXPECT_EQ(file.state.CurrentByte, 0x32); // the 51st byte after the F0
}

TEST(LeadInView, StopsOnTheFirstF0AndLeavesTheLineOpen) {
    Inspection file(join({bytes({0xF7, 0x7F}), Example}));
    EXPECT_EQ(file.run(showLeadIn),
              " Start of Windows File to First Exclusive\n\nF7 7F 01 02 F7 03 F0 ");
    EXPECT_EQ(file.state.SourceFile.position(), 7u);

    Inspection startsWithF0(bytes({0xF0, 0x01}));
    EXPECT_EQ(startsWithF0.run(showLeadIn), " Start of Windows File to First Exclusive\n\nF0 ");
}

TEST(Views, ResetTheDisplayButNoSharedCount) {
    Inspection file(Example);
    file.analyse();
    const std::uint64_t before[] = {file.state.BytesCounted, file.state.BiggestStart,
                                    file.state.BiggestSize, file.state.ExclusiveTotal};
    const std::function<void(Session&)> views[] = {showExclusives,
                                                   [&](Session& s) { showBiggest(s, file.pause); },
                                                   showFirstExclusive, showLeadIn};
    for (const auto& view : views) {
        file.fields.Edit1 = "7";
        file.fields.Edit2 = "8";
        file.fields.Label15 = "Report Completed";
        file.fields.DelBtnVisible = true;
        const int clears = file.program.console.clears;
        file.run(view);
        EXPECT_EQ(file.program.console.clears, clears + 1);
        EXPECT_EQ(file.fields.Edit1, "0");
        EXPECT_EQ(file.fields.Edit2, "0");
        EXPECT_EQ(file.fields.Label15, "Analysis Pending");
        EXPECT_FALSE(file.fields.DelBtnVisible);
        const std::uint64_t after[] = {file.state.BytesCounted, file.state.BiggestStart,
                                       file.state.BiggestSize, file.state.ExclusiveTotal};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    }
    EXPECT_TRUE(file.errors.messages.empty());
}

// The window's console shows every hex byte the moment it is written.
TEST(Views, EveryHexByteIsFlushedAtOnce) {
    class FlushTrace : public StringConsole {
    public:
        void flush() override {
            StringConsole::flush();
            flushedAt.push_back(text.size());
        }
        std::vector<std::size_t> flushedAt;
    };
    TempDir dir;
    FlushTrace console;
    MemoryFields fields;
    Session session(console, fields);
    OpenChosenFile(session,
                   dir.write("REG01.EVT", join({NoStart, bytes({1, 2, 3}), exclusive(300)})));
    showFirstExclusive(session);
    // One flush for each byte shown (7 before the F0, then the F0 and 51
    // more), each right behind its two digits and blank.
    ASSERT_EQ(console.flushedAt.size(), 7u + 52u);
    std::size_t previous = 0;
    for (const std::size_t at : console.flushedAt) {
        ASSERT_GE(at, previous + 3);
        const std::string shown = console.text.substr(at - 3, 3);
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(shown[0])) &&
                    std::isxdigit(static_cast<unsigned char>(shown[1])) && shown[2] == ' ')
            << shown;
        previous = at;
    }
}

TEST(Views, NoFileOpenFlashesTheFileButtonAndChangesNothingElse) {
    const std::function<void(Session&)> handlers[] = {showExclusives,
                                                      [](Session& s) {
                                                          CountingPause pause;
                                                          showBiggest(s, pause);
                                                          EXPECT_EQ(pause.count, 0);
                                                      },
                                                      showFirstExclusive,
                                                      showLeadIn,
                                                      tallyStarts,
                                                      tallyEnds};
    for (const auto& handler : handlers) {
        Program program;
        program.fields.Edit1 = "12";
        program.fields.Edit2 = "34";
        program.fields.Label15 = "Report Completed";
        program.session.state.BiggestStart = 3;
        RecordingErrors errors;
        EXPECT_TRUE(runHandler(errors, [&] { handler(program.session); }));
        EXPECT_EQ(program.fields.Button1Colour, Colour::Red);
        EXPECT_TRUE(program.fields.Timer1Enabled);
        EXPECT_EQ(program.console.text, "");
        EXPECT_EQ(program.console.clears, 0);
        EXPECT_EQ(program.fields.Edit1, "12");
        EXPECT_EQ(program.fields.Edit2, "34");
        EXPECT_EQ(program.fields.Label15, "Report Completed");
    }
}

TEST(Tallies, CountEveryStartOrEndAndAppend) {
    Inspection file(bytes({0xF0, 0xF7, 0xF0}));
    file.fields.Edit2 = "9";
    EXPECT_EQ(file.run(tallyStarts), "\nTotal Bytes Counted = 3\nNumber of F0's found = 2\n");
    EXPECT_EQ(file.fields.Edit1, "2");
    EXPECT_EQ(file.fields.Edit2, "9");
    EXPECT_EQ(file.state.Count1Size, 2u);
    EXPECT_EQ(file.run(tallyEnds), "\nTotal Bytes Counted = 3\nNumber of F7's found = 1\n");
    EXPECT_EQ(file.fields.Edit2, "1");
    EXPECT_EQ(file.state.EndTally, 1u);
    EXPECT_EQ(file.state.CurrentByte, 0xF0);
    EXPECT_EQ(file.state.SourceFile.position(), 3u);
    // Nothing is cleared: a second tally appends the same lines.
    file.run(tallyStarts);
    EXPECT_EQ(file.program.console.text, "\nTotal Bytes Counted = 3\nNumber of F0's found = 2\n"
                                         "\nTotal Bytes Counted = 3\nNumber of F7's found = 1\n"
                                         "\nTotal Bytes Counted = 3\nNumber of F0's found = 2\n");
    EXPECT_EQ(file.program.console.clears, 0);
}

TEST(Tallies, LineEndClosesTheLineAViewLeftOpen) {
    Inspection file(Example);
    file.run(showLeadIn);
    file.run(tallyEnds);
    EXPECT_EQ(file.program.console.text,
              " Start of Windows File to First Exclusive\n\n01 02 F7 03 F0 \n"
              "Total Bytes Counted = 13\nNumber of F7's found = 3\n");
}

// M1: 70000 bytes, more than a 16-bit counter holds, and past the file's
// first buffer.
TEST(LargeFile, CountsAndPositionsDoNotWrap) {
    Bytes data(70000, 0x01);
    for (std::size_t i = 0; i < data.size(); i += 7)
        data[i] = 0xF0;
    for (std::size_t i = 3; i < data.size(); i += 7)
        data[i] = 0xF7;
    Inspection file(data);
    EXPECT_EQ(file.run(tallyStarts),
              "\nTotal Bytes Counted = 70000\nNumber of F0's found = 10000\n");
    EXPECT_EQ(file.run(tallyEnds), "\nTotal Bytes Counted = 70000\nNumber of F7's found = 10000\n");
    EXPECT_EQ(file.fields.Edit1, "10000");
    EXPECT_EQ(file.fields.Edit2, "10000");

    Bytes plain(70000, 0x10);
    plain[69999] = 0xF0;
    plain[100] = 0xF7;
    Inspection late(plain);
    const std::string exclusives = late.run(showExclusives);
    EXPECT_EQ(exclusives.substr(exclusives.find(" Total")),
              " Total Indeterminate - unused bytes = 70000\n"
              " Total Bytes in File                 = 70000\n");
    const std::string first = late.run(showFirstExclusive);
    EXPECT_NE(first.find("10 \nFirst Ex Start Found after 69999 Bytes\nF0 "
                         " Total Bytes in File                = 0\n"),
              std::string::npos);
    late.state.BiggestStart = 70000;
    late.state.BiggestSize = 5;
    EXPECT_EQ(late.biggest(), "******* Head of Biggest Exclusive Found ***************\n\n"
                              "F0 \n"
                              " Total Indeterminate - unused bytes = 1\n"
                              " Total Bytes in File                = 1\n");
}

TEST(Failures, EndTheHandlerWhereTheyHappen) {
    // A closed file: the biggest-exclusive view positions it without a rewind.
    {
        Inspection file(Example);
        file.analyse();
        file.state.SourceFile.close();
        EXPECT_EQ(file.biggest(), "******* Head of Biggest Exclusive Found ***************\n\n");
        EXPECT_EQ(file.errors.messages, std::vector<std::string>{"I/O error 103"});
        // A rewind opens it again.
        EXPECT_EQ(file.run(showLeadIn),
                  " Start of Windows File to First Exclusive\n\n01 02 F7 03 F0 ");
        EXPECT_EQ(file.errors.messages.size(), 1u);
    }
    // A file deleted after it was chosen: each rewind fails, at its own place.
    Inspection file(Example);
    file.run(tallyStarts);
    std::filesystem::remove(file.path);
    file.program.console.text = "kept";
    const int clears = file.program.console.clears;
    file.fields.Edit1 = "5";
    file.state.BytesCounted = 9;
    EXPECT_EQ(file.run(tallyStarts), "");
    EXPECT_EQ(file.fields.Edit1, "5");
    EXPECT_EQ(file.state.Count1Size, 0u);
    EXPECT_EQ(file.state.BytesCounted, 0u);
    EXPECT_EQ(file.run(showFirstExclusive), "");
    EXPECT_EQ(file.run(showLeadIn), "");
    EXPECT_EQ(file.program.console.clears, clears);
    EXPECT_EQ(file.run(showExclusives), "300 bytes from Start of first Found Exclusive\n\n");
    EXPECT_EQ(file.program.console.clears, clears + 1);
    EXPECT_EQ(file.errors.messages, std::vector<std::string>(4, "File not found"));
}

namespace {

// Runs of every kind: short and long, around the lengths where the views
// change what they do, F0 inside runs, stray F7s, a run cut off by the end.
Bytes randomFile(std::mt19937& rng, std::size_t size) {
    const std::size_t lengths[] = {1,   2,   3,   50,  98,  99,  100, 101, 102,
                                   198, 199, 200, 201, 399, 400, 401, 402};
    Bytes out;
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    while (out.size() < size) {
        for (std::size_t gap = pick(6); gap > 0; --gap)
            out.push_back(pick(8) == 0 ? 0xF7 : static_cast<std::uint8_t>(pick(256) & 0xEF));
        const std::size_t length =
            pick(3) == 0 ? 1 + pick(40000) : lengths[pick(std::size(lengths))];
        out.push_back(0xF0);
        for (std::size_t i = 1; i + 1 < length; ++i)
            out.push_back(pick(300) == 0 ? 0xF0 : static_cast<std::uint8_t>(pick(0x80)));
        out.push_back(0xF7);
    }
    out.resize(size);
    return out;
}

struct Outcome {
    std::string text;
    long flushes;
    int pauses;
    std::uint8_t currentByte;
    std::uint64_t position;
    std::vector<std::string> errors;
};

Outcome runOn(const std::string& path, std::uint64_t biggestStart, std::uint64_t biggestSize,
              const std::function<void(Session&, Pause&)>& view) {
    Program program;
    program.choose(path);
    program.session.state.BiggestStart = biggestStart;
    program.session.state.BiggestSize = biggestSize;
    program.session.state.CurrentByte = 0x5A;
    CountingPause pause;
    RecordingErrors errors;
    runHandler(errors, [&] { view(program.session, pause); });
    return {program.console.text,
            program.console.flushes,
            pause.count,
            program.session.state.CurrentByte,
            program.session.state.SourceFile.position(),
            errors.messages};
}

} // namespace

// The stretch-at-a-time views give exactly what the byte steps give: every
// byte, line, count, pause, CurrentByte and position, across buffer borders.
TEST(Views, SameAsTheByteStepsOnRandomFiles) {
    using View = std::function<void(Session&, Pause&)>;
    const struct {
        const char* name;
        View real;
        View yardstick;
    } views[] = {
        {"exclusives", [](Session& s, Pause&) { showExclusives(s); },
         [](Session& s, Pause&) { reference::ExclusivesView(s); }},
        {"biggest", [](Session& s, Pause& p) { showBiggest(s, p); }, reference::BiggestView},
        {"first", [](Session& s, Pause&) { showFirstExclusive(s); },
         [](Session& s, Pause&) { reference::FirstView(s); }},
        {"lead-in", [](Session& s, Pause&) { showLeadIn(s); },
         [](Session& s, Pause&) { reference::LeadInView(s); }},
    };
    TempDir dir;
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = round % 4 == 0 ? 150000 + rng() % 150000 : rng() % 4000;
        const Bytes data = randomFile(rng, size);
        const std::string path = dir.write("file" + std::to_string(round), data);
        // As an analysis left them, and made up: stale, past the end, small, big.
        Program analysed;
        analysed.choose(path);
        RecordingErrors ignored;
        runHandler(ignored, [&] { analyseChosenFile(analysed.session); });
        const std::pair<std::uint64_t, std::uint64_t> biggest[] = {
            {analysed.session.state.BiggestStart, analysed.session.state.BiggestSize},
            {1 + rng() % (size + 3), rng() % 700},
            {1 + rng() % (size / 2 + 1), rng() % 60000}};
        for (const auto& view : views) {
            for (const auto& [start, length] : biggest) {
                SCOPED_TRACE(std::string(view.name) + ", round " + std::to_string(round) +
                             ", BiggestStart " + std::to_string(start) + ", BiggestSize " +
                             std::to_string(length));
                const Outcome got = runOn(path, start, length, view.real);
                const Outcome want = runOn(path, start, length, view.yardstick);
                ASSERT_EQ(got.text, want.text);
                EXPECT_EQ(got.flushes, want.flushes);
                EXPECT_EQ(got.pauses, want.pauses);
                EXPECT_EQ(got.currentByte, want.currentByte);
                EXPECT_EQ(got.position, want.position);
                EXPECT_EQ(got.errors, want.errors);
            }
        }
    }
}

TEST(Tallies, SameAsTheByteStepsAcrossBuffers) {
    TempDir dir;
    std::mt19937 rng(7);
    for (const std::size_t size :
         {0ul, 1ul, 15ul, 16ul, 17ul, 4095ul, 131072ul, 131073ul, 300001ul}) {
        Bytes data(size);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xF0 + rng() % 8 : rng());
        std::uint64_t starts = 0, ends = 0;
        for (const auto b : data) {
            starts += b == 0xF0;
            ends += b == 0xF7;
        }
        Inspection file(data);
        EXPECT_EQ(file.run(tallyStarts), "\nTotal Bytes Counted = " + std::to_string(size) +
                                             "\nNumber of F0's found = " + std::to_string(starts) +
                                             "\n");
        EXPECT_EQ(file.run(tallyEnds), "\nTotal Bytes Counted = " + std::to_string(size) +
                                           "\nNumber of F7's found = " + std::to_string(ends) +
                                           "\n");
        if (size > 0) {
            EXPECT_EQ(file.state.CurrentByte, data.back());
        }
    }
}

// pennovar-report runs the actions on the state the earlier ones left.
TEST(ReportToolActions, RunInOrderOnOneState) {
    TempDir dir;
    const std::string path = dir.write("REG01.EVT", Example);
    const auto report = [&](const std::string& actions) {
        return runCommand(shellQuote(PENNOVAR_REPORT_TOOL) + " " + actions + " " +
                          shellQuote(path));
    };
    const CommandResult analysis = report("--analyse");
    const CommandResult both = report("--analyse --biggest");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(both.out, analysis.out + "******* Head of Biggest Exclusive Found ***************\n\n"
                                       "F0 43 10 F7 \nF0 11 F7 \n\n"
                                       " Total Indeterminate - unused bytes = 2\n"
                                       " Total Bytes in File                = 9\n");

    const CommandResult alone = report("--biggest");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "******* Head of Biggest Exclusive Found ***************\n\n"
                         " Biggest Exclusive not yet analysed\n");

    const CommandResult views = report("--lead-in --ends --exclusives --first --starts");
    EXPECT_EQ(views.status, 0);
    EXPECT_GOLDEN("report-tool-views.txt", views.out);
}
