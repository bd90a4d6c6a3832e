// SPDX-License-Identifier: MIT
// The grouping of the message table's rows by embedded MIDI file, without a
// window: which file holds a message, and where groups and rows stand for
// file order, a sort and a filter.

#include "message_groups.h"

#include <gtest/gtest.h>

using namespace pennovar;
using namespace pennovar::ui;

namespace {

// Fills in what the grouping goes by and leaves the other fields at their defaults. An end of 0 is
// used below for a file that has only begun.
catalog::EmbeddedFile file(std::uint32_t number, std::uint64_t offset, std::uint64_t end) {
    catalog::EmbeddedFile f;
    f.number = number;
    f.offset = offset;
    f.end = end;
    return f;
}

// Three files: 0 at 100-200 and 2 at 500-600 hold messages, 1 at 300-400
// (an empty slot) none.
MessageGroups threeFiles() {
    MessageGroups groups;
    for (const catalog::EmbeddedFile& f :
         {file(0, 100, 200), file(1, 300, 400), file(2, 500, 600)}) {
        // Both calls come in the order a reader meets the files: begun at the header, ended once
        // the end is known.
        groups.fileBegun(f);
        groups.fileEnded(f);
    }
    return groups;
}

MessageGroups::Item group(std::uint32_t file) {
    return {true, file};
}
MessageGroups::Item row(std::uint32_t flatRow) {
    return {false, flatRow};
}

} // namespace

TEST(MessageGroups, TheFileHoldingAnOffset) {
    const MessageGroups groups = threeFiles();
    struct Case {
        std::uint64_t offset;
        int file;
    };
    // A file holds the offsets from its start up to but not including its end: 199 is in file 0
    // and 200 is in none. An empty slot such as file 1 still holds the offsets inside it.
    for (const Case& c : {Case{0, -1}, Case{99, -1}, Case{100, 0}, Case{199, 0}, Case{200, -1},
                          Case{350, 1}, Case{400, -1}, Case{599, 2}, Case{600, -1}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(groups.fileAt(c.offset), c.file);
    }
}

TEST(MessageGroups, AFileNotYetEndedHoldsEverythingAfterItsHeader) {
    MessageGroups groups;
    groups.fileBegun(file(0, 100, 0));
    EXPECT_FALSE(groups.ended(0));
    EXPECT_EQ(groups.fileAt(99), -1);
    EXPECT_EQ(groups.fileAt(100), 0);
    EXPECT_EQ(groups.fileAt(1'000'000), 0);
    // The end is recorded for the file already there, so the list stays at one entry, and an
    // offset that belonged to it a moment ago, 150, is now outside.
    groups.fileEnded(file(0, 100, 150));
    ASSERT_EQ(groups.files().size(), 1u);
    EXPECT_TRUE(groups.ended(0));
    EXPECT_EQ(groups.fileAt(150), -1);
}

TEST(MessageGroups, LayoutForFileOrderSortAndFilter) {
    using Items = std::vector<MessageGroups::Item>;
    using Rows = std::vector<std::uint32_t>;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> offsets; // the flat rows, in the table's order
        bool fileOrder;
        bool filtered;
        Items top;
        Rows rowsOfFirst; // file 0's rows
    };
    // Traced for the first case: 120 and 150 lie in file 0, so rows 1 and 2 go under its group,
    // and 520 puts row 4 under file 2. File 1 has no row, but its start at 300 falls between 250
    // and 520, so its group stands after row 3.
    const Case cases[] = {
        {"file order: the empty slot in its place",
         {10, 120, 150, 250, 520, 700},
         true,
         false,
         {row(0), group(0), row(3), group(1), group(2), row(5)},
         {1, 2}},
        {"filtered: files with no row shown are left out",
         {10, 120, 250, 700},
         true,
         true,
         {row(0), group(0), row(2), row(3)},
         {1}},
        {"sorted: a group where its first row is, the empty slot last",
         {520, 10, 150, 700, 120, 250},
         false,
         false,
         {group(2), row(1), group(0), row(3), row(5), group(1)},
         {2, 4}},
        {"no rows at all: every file, in file order",
         {},
         true,
         false,
         {group(0), group(1), group(2)},
         {}},
        {"no rows and a filter: nothing", {}, true, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageGroups groups = threeFiles();
        groups.arrange(c.offsets, c.fileOrder, c.filtered);
        EXPECT_EQ(groups.top(), c.top);
        EXPECT_EQ(groups.rows(0), c.rowsOfFirst);
        // Every row and every group is found where it stands.
        for (std::size_t at = 0; at < groups.top().size(); ++at) {
            const MessageGroups::Item& item = groups.top()[at];
            if (item.group) {
                // The way back must agree with the layout: a group is found at its top-level
                // place, a row in a group by group and place inside, and a row outside by group -1
                // and its top-level place.
                EXPECT_EQ(groups.topRowOfFile(item.number), static_cast<int>(at));
                for (std::size_t i = 0; i < groups.rows(item.number).size(); ++i) {
                    const MessageGroups::Place place = groups.placeOf(groups.rows(item.number)[i]);
                    EXPECT_EQ(place.group, static_cast<int>(item.number));
                    EXPECT_EQ(place.row, static_cast<int>(i));
                }
            } else {
                EXPECT_EQ(groups.placeOf(item.number).group, -1);
                EXPECT_EQ(groups.placeOf(item.number).row, static_cast<int>(at));
            }
        }
    }
}

TEST(MessageGroups, GroupLineSaysWhatTheListingSays) {
    catalog::EmbeddedFile style = file(2, 9040, 9427);
    style.trackName = "User 3";
    style.tempo = 500000;
    style.timeNumerator = 4;
    style.timeDenominator = 4;
    style.sections = {"SInt", "Main A"};
    // The bytes are 9427 - 9040 = 387, and 500000 microseconds for a quarter note give 60000000 /
    // 500000 = 120 bpm. With noteOn not set the style counts as an empty slot.
    EXPECT_EQ(groupText(style, true, 1),
              "\"User 3\", empty slot, 1 message - embedded MIDI file 2 at 9040, 387 bytes, tempo "
              "120 bpm, 4/4, sections SInt, Main A");
    style.noteOn = true;
    style.chunks = {"CASM"};
    style.tempo = 640000;
    style.cut = true;
    EXPECT_EQ(groupText(style, true, 0),
              "\"User 3\", cut by the end of the file, 0 messages - embedded MIDI file 2 at 9040, "
              "387 bytes, tempo 93.75 bpm, 4/4, sections SInt, Main A; chunks CASM");
    // Tempo 0 and a time signature with numerator 0 mean not given, and their parts of the line
    // are left out with their commas.
    style.tempo = 0;
    style.timeNumerator = 0;
    style.sections.clear();
    EXPECT_EQ(groupText(style, true, 2),
              "\"User 3\", cut by the end of the file, 2 messages - embedded MIDI file 2 at 9040, "
              "387 bytes; chunks CASM");
    // Before the end is known no size or contents are claimed, and the count of 3 messages does
    // not show.
    EXPECT_EQ(groupText(style, false, 3), "Reading embedded MIDI file 2 at 9040");
}
