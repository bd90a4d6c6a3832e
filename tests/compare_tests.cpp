// SPDX-License-Identifier: MIT
// The comparison of two files or folders and the duplicate search: crafted
// pairs and trees through the library, then the report tool's outputs and
// exit statuses.

#include "catalog_support.h"
#include "compare.h"
#include "compare_report.h"
#include "duplicates.h"
#include "message_key.h"
#include "sequence_diff.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>

using namespace pennovar::test;
using namespace pennovar::compare;
using nlohmann::json;

namespace {

// A few messages of different makers and lengths, with correct check sums.
const Bytes Xg = yamahaAddress(0x4C, {0x08, 0x00, 0x00}, {0x10, 0x20, 0x30, 0x40}); // 15 bytes
// Roland layout: byte 2 is the device and byte 9 the check sum, just before the F7. Placed after
// Xg it starts at offset 15, and a message after both starts at 26, which is where many expected
// offsets below come from.
const Bytes Gs = roland({0x42}, 0x12, {0x40, 0x00, 0x7F, 0x00});                    // 11 bytes
const Bytes GmOn = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});                     // 6 bytes
// Maker byte 7D, reported as Non-commercial. Byte 4 is a data byte that several tests change to
// get a different message of the same length.
const Bytes Own = bytes({0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7});                      // 6 bytes

// A dump of `size` data bytes.
Bytes longDump(std::size_t size) {
    Bytes data(size);
    // The remainder keeps each byte below 0x80, so none can be taken for a status byte such as F7.
    // As 7 and 128 have no common factor, 128 neighbouring bytes are all different: i = 18 gives
    // 126, i = 19 gives 5.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 % 128);
    return yamahaAddress(0x4C, {0x08, 0x01, 0x00}, data);
}
// Longer than the first read of a message found again by its place, and
// longer than a content hashed at once.
const Bytes Long = longDump(5000);
const Bytes Longest = longDump(70000);

Bytes cat(std::initializer_list<Bytes> parts) {
    return join(parts);
}

// The message comes in by value, so the shared constants stay as they are. The check sum is not
// worked out again, which is why a changed data byte counts as exactly one differing byte. An
// index past the end throws from at() instead of writing outside.
Bytes withByte(Bytes m, std::size_t at, std::uint8_t value) {
    m.at(at) = value;
    return m;
}

// Flipping the lowest bit gives a value that surely differs from the old one, and a data byte
// below 0x80 stays below 0x80, so the message keeps its framing.
Bytes withByteFlipped(const Bytes& m, std::size_t at) {
    return withByte(m, at, static_cast<std::uint8_t>(m.at(at) ^ 1));
}

// The messages as sysex events of a one-track MIDI file.
Bytes midiFile(std::initializer_list<Bytes> messages) {
    Bytes track;
    for (const Bytes& m : messages) {
        // A sysex event in a MIDI file stores F0, then a length, then the rest of the message with
        // its F7, so the length leaves out the F0: 14 for the 15 bytes of Xg. The first F0 lies at
        // 23, after 14 bytes of file header, 8 of track header and 1 of delta time.
        const Bytes afterF0(m.begin() + 1, m.end());
        track = join(
            {track, bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(afterF0.size())), afterF0});
    }
    // Delta time 0 and the end-of-track event, which must close the track.
    track = join({track, bytes({0x00, 0xFF, 0x2F, 0x00})});
    return join({smfHeader(1), chunk("MTrk", track)});
}

// What one entry of the result must look like. The offsets are signed so that -1 can stand for a
// missing side; the last two fields are checked for Changed entries and left at 0 for the others.
struct ExpectedDifference {
    DifferenceKind kind;
    std::int64_t aOffset = -1; // -1: no A side
    std::int64_t bOffset = -1;
    // Counted from the message's own F0, not from the start of the file. In the MIDI case the
    // message lies at 23 and the difference is still 10, so the length byte stored between F0 and
    // the data is not counted.
    std::uint64_t firstDifference = 0;
    // Contents may differ in length: in the case with longer data, 15 bytes stand against 16, and
    // 3 bytes are expected to differ, the first at byte 5, ahead of the data.
    std::uint64_t differingBytes = 0;
};

// One row of the table: the bytes of both files and what the comparison must report. Offsets refer
// to the written files, so a row that changes the parts must change its offsets too.
struct PairCase {
    const char* name;
    Bytes a, b;
    // With this set, the device byte neither separates two messages nor counts as a difference. In
    // the case that changes bytes 2 and 9 of Xg, one differing byte is expected, at 9; without it,
    // a new device byte alone gives a removed and an added message.
    bool ignoreDevice;
    // Counts pairs, so a message kept on both sides adds one, not two.
    std::uint64_t unchanged;
    // In the order the result must give them, since the test compares entry by entry.
    std::vector<ExpectedDifference> differences;
    const char* bName = "b.syx";
};

constexpr auto Removed = DifferenceKind::Removed;
constexpr auto Added = DifferenceKind::Added;
constexpr auto Changed = DifferenceKind::Changed;

// The table is built on the first call and copies the message constants above. Those are set up in
// the order they are defined, so they must stay above any use of this function during start-up.
const std::vector<PairCase>& pairCases() {
    // Take the reordered case: A holds Xg at 0, Gs at 15 and GmOn at 26; B holds Gs at 0, Xg at 11
    // and GmOn at 26. Gs and GmOn are kept, hence 2 unchanged, and Xg is removed at A 0 and added
    // at B 11. Keeping Xg and GmOn would be just as short, so the row also fixes which of the two
    // scripts is chosen.
    static const std::vector<PairCase> cases = {
        {"identical", cat({Xg, Gs, GmOn}), cat({Xg, Gs, GmOn}), false, 3, {}},
        // As diff shows a moved line: removed where it was, added where it is.
        {"reordered",
         cat({Xg, Gs, GmOn}),
         cat({Gs, Xg, GmOn}),
         false,
         2,
         {{Removed, 0, -1}, {Added, -1, 11}}},
        {"one data byte",
         cat({Xg, Gs}),
         cat({withByte(Xg, 10, 0x21), Gs}),
         false,
         1,
         {{Changed, 0, 0, 10, 1}}},
        {"check sum only",
         cat({Xg, Gs}),
         cat({Xg, withByte(Gs, 9, 0x00)}),
         false,
         1,
         {{Changed, 15, 15, 9, 1}}},
        {"one data byte of a long message",
         cat({Xg, Long, Gs}),
         cat({Xg, withByteFlipped(Long, 4500), Gs}),
         false,
         2,
         {{Changed, 15, 15, 4500, 1}}},
        {"one data byte of the longest message",
         cat({Longest, Xg}),
         cat({withByteFlipped(Longest, 69000), Xg}),
         true,
         1,
         {{Changed, 0, 0, 69000, 1}}},
        // The catalogue hands a message over whole or in pieces, by where it
        // lies in its reads; the same message is the same either way.
        {"the same message at another place",
         cat({Long, Longest}),
         cat({Bytes(15000, 0x00), Long, Bytes(9000, 0x00), Longest}),
         false,
         2,
         {}},
        {"changed in a MIDI file",
         midiFile({Xg, Gs}),
         midiFile({withByte(Xg, 10, 0x21), Gs}),
         false,
         1,
         {{Changed, 23, 23, 10, 1}},
         "b.mid"},
        {"longer data",
         cat({Xg}),
         cat({yamahaAddress(0x4C, {0x08, 0x00, 0x00}, {0x10, 0x20, 0x30, 0x40, 0x50})}),
         false,
         0,
         {{Changed, 0, 0, 5, 3}}},
        {"added at the start",
         cat({Xg, Gs, GmOn}),
         cat({Own, Xg, Gs, GmOn}),
         false,
         3,
         {{Added, -1, 0}}},
        {"added in the middle",
         cat({Xg, Gs, GmOn}),
         cat({Xg, Own, Gs, GmOn}),
         false,
         3,
         {{Added, -1, 15}}},
        {"added at the end",
         cat({Xg, Gs, GmOn}),
         cat({Xg, Gs, GmOn, Own}),
         false,
         3,
         {{Added, -1, 32}}},
        {"removed in the middle", cat({Xg, Own, Gs}), cat({Xg, Gs}), false, 2, {{Removed, 15, -1}}},
        // The device is part of the header: another device is another message.
        {"device byte",
         cat({Xg, Gs}),
         cat({withByte(Xg, 2, 0x01), Gs}),
         false,
         1,
         {{Removed, 0, -1}, {Added, -1, 0}}},
        {"device byte ignored",
         cat({Xg, Gs}),
         cat({withByte(Xg, 2, 0x01), withByte(Gs, 2, 0x11)}),
         true,
         2,
         {}},
        {"device and data byte ignored",
         cat({Xg}),
         cat({withByte(withByte(Xg, 2, 0x03), 9, 0)}),
         true,
         0,
         {{Changed, 0, 0, 9, 1}}},
        // A truncated message is not in the sequence.
        {"unterminated last",
         cat({Xg, Gs}),
         cat({Xg, Bytes(Gs.begin(), Gs.end() - 1)}),
         false,
         1,
         {{Removed, 15, -1}}},
        // Framing damage alone does not make the files differ.
        {"bytes outside and a stray F7",
         cat({Xg, Gs}),
         cat({bytes({0x00}), Xg, bytes({0xF7}), Gs}),
         false,
         2,
         {}},
        {"real-time byte inside",
         cat({Xg}),
         cat({Bytes(Xg.begin(), Xg.begin() + 5), bytes({0xF8}), Bytes(Xg.begin() + 5, Xg.end())}),
         false,
         1,
         {}},
        {"MIDI file against raw",
         cat({Xg, Gs, GmOn}),
         midiFile({Xg, Gs, GmOn}),
         false,
         3,
         {},
         "b.mid"},
        {"both empty", {}, {}, false, 0, {}},
        {"all removed", cat({Xg, Gs}), {}, false, 0, {{Removed, 0, -1}, {Removed, 15, -1}}},
    };
    return cases;
}

class ComparePairs : public testing::TestWithParam<PairCase> {};

// Writes both sides to a fresh folder, compares them and checks the result against the row, first
// the totals, then each difference in order.
TEST_P(ComparePairs, ReportsTheDifferences) {
    const PairCase& c = GetParam();
    TempDir dir;
    // The A side gets the name a.syx even in the row where it holds a MIDI file, so that row also
    // needs the file's kind to be found from its bytes and not its suffix.
    const std::string a = dir.write("a.syx", c.a);
    const std::string b = dir.write(c.bName, c.b);
    CompareOptions options;
    options.ignoreDevice = c.ignoreDevice;
    const FileComparison r = compareFiles(a, b, options);
    ASSERT_TRUE(r.readable()) << r.aError << r.bError;
    // Equal means that the sequences of complete messages agree, not that the bytes do: a stray F7
    // or a MIDI wrapping on one side still counts as equal.
    EXPECT_EQ(r.equal(), c.differences.empty());
    EXPECT_EQ(r.unchanged, c.unchanged);
    // Must stop the test on failure, because the loop below indexes the result by the expected
    // count.
    ASSERT_EQ(r.differences.size(), c.differences.size());
    // Indexed by the value of the kind. The checks after the loop read Removed as 0, Added as 1
    // and Changed as 2, so a kind added or moved in the enumeration needs a change here.
    std::uint64_t counts[3] = {};
    for (std::size_t i = 0; i < c.differences.size(); ++i) {
        const ExpectedDifference& want = c.differences[i];
        const Difference& got = r.differences[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.kind, want.kind);
        ++counts[static_cast<int>(want.kind)];
        EXPECT_EQ(got.a.has_value(), want.aOffset >= 0);
        EXPECT_EQ(got.b.has_value(), want.bOffset >= 0);
        // The checks above let the test go on after a failure, so the side is tested again before
        // it is read; reading an empty optional would be undefined.
        if (got.a && want.aOffset >= 0) {
            EXPECT_EQ(got.a->offset, static_cast<std::uint64_t>(want.aOffset));
        }
        if (got.b && want.bOffset >= 0) {
            EXPECT_EQ(got.b->offset, static_cast<std::uint64_t>(want.bOffset));
        }
        // A removed or added message has no counterpart, so there are no bytes to count
        // differences in.
        if (want.kind == Changed) {
            EXPECT_EQ(got.firstDifference, want.firstDifference);
            EXPECT_EQ(got.differingBytes, want.differingBytes);
        }
    }
    EXPECT_EQ(r.removed, counts[0]);
    EXPECT_EQ(r.added, counts[1]);
    EXPECT_EQ(r.changed, counts[2]);
}

INSTANTIATE_TEST_SUITE_P(Crafted, ComparePairs, testing::ValuesIn(pairCases()),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them unique, so "real-time byte inside" becomes
                             // "real_time_byte_inside". Two row names that differ in punctuation
                             // alone would clash.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A content hashed where it lies gets the hash of the same content handed
// over in pieces, in both widths, on both sides of the sizes where the hashing changes its
// way, the device taken out or not. One hasher takes every content in
// pieces, so that a short one follows longer ones.
TEST(ContentHash, WholeOrInPiecesAlike) {
    // Lives across all sizes and both device settings, so each finish must leave nothing behind
    // for the next content.
    ContentHasher pieces;
    // The last 2 and 1 come after 200000, which would show up bytes left over from a longer
    // content.
    for (const std::size_t size : {1, 2, 3, 4, 16, 1000, 65538, 65539, 65540, 200000, 2, 1}) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<std::uint8_t>(i * 13 % 128);
        // Valid for the shortest content too, as the sizes start at 1.
        content[0] = 0xF0;
        if (size > 2)
            content[1] = 0x43, content[2] = 0x12;
        pennovar::catalog::Message m;
        // The position of the device byte, or -1 for none. Three bytes is the shortest content
        // that has a byte 2; with sizes 1 and 2, ignoring the device has nothing to take out.
        m.device = size > 2 ? 2 : -1;
        for (const bool ignoreDevice : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + " bytes" +
                         (ignoreDevice ? ", device ignored" : ""));
            ContentHasher whole;
            whole.whole(content.data(), content.size());
            const Hash128 atOnce = whole.finish(m, ignoreDevice);
            EXPECT_EQ(contentHash(content, m, ignoreDevice), atOnce);
            // The content is handed over again because the first finish ended it; the two widths
            // are separate results of separate runs.
            whole.whole(content.data(), content.size());
            const std::uint64_t atOnce64 = whole.finish64(m, ignoreDevice);
            EXPECT_EQ(contentHash64(content, m, ignoreDevice), atOnce64);
            const auto addInPieces = [&] {
                for (std::size_t at = 0; at < size;) {
                    // The first piece is the F0 alone, so the device byte comes in the second one,
                    // at its index 1. For 65539 bytes the pieces are 1, then sixteen of 4093, then
                    // the last 50. The minimum keeps the last piece inside the content, and it is
                    // never 0 while bytes remain.
                    const std::size_t piece = std::min<std::size_t>(at == 0 ? 1 : 4093, size - at);
                    pieces.add(content.data() + at, piece);
                    at += piece;
                }
            };
            addInPieces();
            EXPECT_EQ(pieces.finish(m, ignoreDevice), atOnce);
            addInPieces();
            EXPECT_EQ(pieces.finish64(m, ignoreDevice), atOnce64);
        }
    }
}

TEST(CompareFiles, ReportsEachSidesFramingDamage) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, bytes({0xF7}), Gs}));
    // Two bytes outside any message in front, and a GM On without its F7 at the end of the file.
    const std::string b =
        dir.write("b.syx", cat({bytes({0x00, 0x01}), Xg, Gs, Bytes(GmOn.begin(), GmOn.end() - 1)}));
    const FileComparison r = compareFiles(a, b, {});
    EXPECT_EQ(r.aFraming.strayF7, 1u);
    EXPECT_EQ(r.bFraming.bytesOutside, 2u);
    EXPECT_EQ(r.bFraming.unterminated, 1u);
    // The cut GM On counts as a message but not as a complete one: 3 seen, 2 complete. Both sides
    // are left with the sequence Xg, Gs, so they come out equal in spite of the damage.
    EXPECT_EQ(r.bFraming.messages, 3u);
    EXPECT_EQ(r.bFraming.complete, 2u);
    EXPECT_TRUE(r.equal());
}

// Many messages with framing damage between them, different on the two
// sides (bytes outside, a cut message, a stray F7, a real-time byte inside):
// each difference far into the files, found again from what was kept of
// its place, has the offset and length the file's own reading gives; and
// so behind a MIDI file inside the bytes, for which the file is read again.
TEST(CompareFiles, FindsDifferencesFarIntoDamagedFilesAgain) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "a MIDI file inside" : "raw");
        Bytes a, b;
        // Where a changed message starts and how many bytes it takes up in each file, noted while
        // the files are built.
        struct Place {
            std::uint64_t a, b, aLength, bLength;
        };
        std::vector<Place> changed;
        for (int i = 0; i < 100; ++i) {
            // The same MIDI file goes into both sides, so it adds one unchanged message and shifts
            // all later offsets.
            if (embedded && i == 3) {
                a = cat({a, midiFile({GmOn})});
                b = cat({b, midiFile({GmOn})});
            }
            // Each kind of damage goes into one side only and occurs 25 times in 100 rounds; a
            // remainder of 3 adds none. The cut message of case 1 is ended by the F0 of the
            // message written right after it.
            switch (i % 4) {
            case 0:
                a = cat({a, bytes({0x01, 0x02})});
                break;
            case 1:
                b = cat({b, bytes({0xF0, 0x7D, 0x01})});
                break;
            case 2:
                a = cat({a, bytes({0xF7})});
                break;
            }
            // Mostly 1 to 9 data bytes, and a long message where i % 20 is 7 and i % 9 is not 0: i
            // = 7 gives 1 + 7 * 700 = 4901, i = 47 gives 1401. The fill value i stays below 100
            // and so is a valid data byte.
            Bytes data(1 + i % 9 * (i % 20 == 7 ? 700 : 1), static_cast<std::uint8_t>(i));
            // The round number in the address makes each message different from all others, so
            // there is one sensible way to pair the two files.
            const Bytes m = yamahaAddress(0x4C, {0x08, static_cast<std::uint8_t>(i), 0x00}, data);
            // Byte 9 is the first data byte, present even in the shortest message. It changes in
            // rounds 5, 12, 19 and so on up to 96, 14 in all, among them the long message of round
            // 47.
            const Bytes inB = i % 7 == 5 ? withByteFlipped(m, 9) : m;
            const Bytes withClock = cat({Bytes(inB.begin(), inB.begin() + 4), bytes({0xF8}),
                                         Bytes(inB.begin() + 4, inB.end())});
            // Every third message carries a clock byte after its fourth byte. It lengthens the
            // message in the file by one but is not part of the content, so rounds 12, 33, 54, 75
            // and 96 differ in length between the files and still in a single content byte.
            const Bytes& writtenB = i % 3 == 0 ? withClock : inB;
            // Must come before the two appends below, while the sizes of a and b are still the
            // offsets at which this message starts.
            if (i % 7 == 5)
                changed.push_back({a.size(), b.size(), m.size(), writtenB.size()});
            a = cat({a, m});
            b = cat({b, writtenB});
        }
        TempDir dir;
        const FileComparison r =
            compareFiles(dir.write("a.syx", a), dir.write("b.syx", b), CompareOptions{});
        ASSERT_TRUE(r.readable()) << r.aError << r.bError;
        // With 14 changed messages this is 86 for the raw files and 87 with the MIDI file inside.
        EXPECT_EQ(r.unchanged, 100 - changed.size() + (embedded ? 1 : 0)); // its GM On too
        EXPECT_EQ(r.aFraming.strayF7, 25u);
        EXPECT_EQ(r.bFraming.unterminated, 25u);
        ASSERT_EQ(r.differences.size(), changed.size());
        for (std::size_t k = 0; k < changed.size(); ++k) {
            SCOPED_TRACE(k);
            const Difference& d = r.differences[k];
            // Stops the test for any other kind, so both sides exist when they are read below.
            ASSERT_EQ(d.kind, Changed);
            EXPECT_EQ(d.a->offset, changed[k].a);
            EXPECT_EQ(d.b->offset, changed[k].b);
            EXPECT_EQ(d.a->length, changed[k].aLength);
            EXPECT_EQ(d.b->length, changed[k].bLength);
            EXPECT_EQ(d.differingBytes, 1u);
        }
    }
}

TEST(CompareFiles, NamesTheSideThatCannotBeRead) {
    TempDir dir;
    const std::string a = dir.write("a.syx", Xg);
    const FileComparison r = compareFiles(a, (dir.path() / "missing.syx").string(), {});
    EXPECT_FALSE(r.readable());
    EXPECT_TRUE(r.aError.empty());
    // The system's own text for a missing file, passed on as it is.
    EXPECT_EQ(r.bError, "No such file or directory");
    // No difference was found, but a comparison that could not be made must not pass for equal.
    EXPECT_FALSE(r.equal());
}

// What the script keeps of each sequence; the two must be equal.
std::pair<std::vector<int>, std::vector<int>> kept(const std::vector<int>& a,
                                                   const std::vector<int>& b, std::int64_t limit) {
    // The search sees two lengths and a question whether two positions are equal, not the values.
    // It marks positions as removed from a or added in b; what is left unmarked is the common
    // part. No stop flag is given, so the marks are complete and can be indexed over both lengths.
    const DiffMarks marks = diffSequences(
        static_cast<std::int64_t>(a.size()), static_cast<std::int64_t>(b.size()),
        [&](std::int64_t i, std::int64_t j) { return a[i] == b[j]; }, nullptr, limit);
    std::pair<std::vector<int>, std::vector<int>> result;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!marks.removed[i])
            result.first.push_back(a[i]);
    for (std::size_t j = 0; j < b.size(); ++j)
        if (!marks.added[j])
            result.second.push_back(b[j]);
    return result;
}

std::vector<int> randomSequence(std::mt19937& random, unsigned maxLength, unsigned alphabet) {
    // The length runs from 0 to maxLength - 1, so empty sequences turn up as well. Taking
    // remainders of the raw generator output, with a fixed seed, gives the same sequences with any
    // standard library, which its distributions do not promise.
    std::vector<int> v(random() % maxLength);
    for (int& x : v)
        x = static_cast<int>(random() % alphabet);
    return v;
}

// The edit script against a plain dynamic-programming LCS on random
// sequences over a small alphabet: as short as the LCS allows, and each
// unmarked pair really equal, in order.
TEST(SequenceDiff, FindsAShortestScript) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::vector<int> a = randomSequence(random, 40, 4);
        const std::vector<int> b = randomSequence(random, 40, 4);
        const auto [keptA, keptB] = kept(a, b, 256);
        // Marks can only drop elements, so equal leftovers mean a common subsequence in the right
        // order. That alone does not make the script a shortest one; the comparison with the table
        // below does.
        ASSERT_EQ(keptA, keptB);
        // lcs[i][j] is the greatest common length of a from i on and b from j on. The extra row
        // and column stay 0 for the empty rests.
        std::vector<std::vector<std::size_t>> lcs(a.size() + 1,
                                                  std::vector<std::size_t>(b.size() + 1, 0));
        // Goes from the end to the start, so the three entries each step needs are filled already.
        // For 1 2 3 against 2 3 1 it ends with 2 at lcs[0][0], for the common 2 3. An empty
        // sequence skips the loop.
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                lcs[i][j] =
                    a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        ASSERT_EQ(keptA.size(), lcs[0][0]);
    }
}

// With the search cut short at every step the script is longer but still
// correct: what it keeps is common to both, in order.
TEST(SequenceDiff, StaysCorrectWhenCutShort) {
    std::mt19937 random(11);
    for (int round = 0; round < 100; ++round) {
        const std::vector<int> a = randomSequence(random, 200, 8);
        const std::vector<int> b = randomSequence(random, 200, 8);
        const auto [keptA, keptB] = kept(a, b, 2);
        // The length is not checked against the best one, because with so low a limit a longer
        // script is allowed.
        ASSERT_EQ(keptA, keptB);
    }
}

// Two long sequences with nothing in common, whose search left alone makes
// millions of comparisons. A stop flag set before the search, or by one of
// its comparisons, ends it within one interval between looks at the flag,
// marked stopped and without marks; never set, the search runs to its end.
TEST(SequenceDiff, GivesUpSoonOnceTheStopFlagIsSet) {
    constexpr std::int64_t Length = 100'000;
    // These are numbers of the comparison at which the flag is set. The count is raised before it
    // is tested and so starts at 1; a value of 0 is never met.
    constexpr std::uint64_t Never = 0, Before = 1, WhileDiffing = 300'000;
    for (const std::uint64_t stopAt : {Never, Before, WhileDiffing}) {
        SCOPED_TRACE(stopAt == Never ? "never" : stopAt == Before ? "before" : "while diffing");
        std::atomic<bool> stop{stopAt == Before};
        std::uint64_t calls = 0, callsAfterStop = 0;
        const DiffMarks marks = diffSequences(
            Length, Length,
            [&](std::int64_t i, std::int64_t j) {
                // Looks at the flag before this call may set it, so the comparison that sets it is
                // not counted as one made afterwards.
                callsAfterStop += stop ? 1 : 0;
                if (++calls == stopAt)
                    stop = true;
                return i == j + Length; // never: the first sequence's values are below Length
            },
            &stop);
        EXPECT_EQ(marks.stopped, stopAt != Never);
        if (stopAt == Never) {
            // Shows that the stop at comparison 300000 really falls inside the search, with
            // several intervals of work still to come; otherwise that round could pass without
            // stopping anything.
            EXPECT_GT(calls, WhileDiffing + 4 * DiffStopCheckInterval);
            EXPECT_EQ(std::count(marks.removed.begin(), marks.removed.end(), true), Length);
            EXPECT_EQ(std::count(marks.added.begin(), marks.added.end(), true), Length);
        } else {
            EXPECT_LE(callsAfterStop, DiffStopCheckInterval);
            // Both lists are empty rather than filled with false, so a caller has to look at
            // stopped before it indexes them.
            EXPECT_TRUE(marks.removed.empty() && marks.added.empty());
        }
    }
}

// Two backups: one file the same, one changed, one renamed, one gone, one new.
struct Backups {
    // Must stay the first member: the two paths below are built from it, and members are set up in
    // the order they are declared.
    TempDir dir;
    std::string a = (dir.path() / "old").string();
    std::string b = (dir.path() / "new").string();
    Backups() {
        std::filesystem::create_directories(dir.path() / "old/bank");
        std::filesystem::create_directories(dir.path() / "new/bank");
        dir.write("old/bank/same.syx", cat({Xg, Gs}));
        dir.write("new/bank/same.syx", cat({Xg, Gs}));
        dir.write("old/changed.syx", cat({Xg, Gs}));
        // One data byte of the first message differs and Own is new at the end: one changed, one
        // added, one unchanged.
        dir.write("new/changed.syx", cat({withByte(Xg, 10, 0x22), Gs, Own}));
        // The same bytes under another name on the other side, which makes the pair a rename. The
        // capital letters in the suffix serve the test that asks for ".evt".
        dir.write("old/REG01.EVT", cat({GmOn, Xg}));
        dir.write("new/renamed.evt", cat({GmOn, Xg}));
        dir.write("old/gone.syx", cat({Own}));
        // Shares the message Own with gone.syx but is not the same file, so the two must not be
        // paired as a rename.
        dir.write("new/extra.syx", cat({Gs, Own}));
        // Holds no message at all, yet a walk without a choice of suffixes lists it.
        dir.write("old/notes.txt", bytes({'h', 'i'}));
    }
};

TEST(CompareFolders, PairsByPathAndFindsRenamedFiles) {
    Backups backups;
    const FolderComparison r = compareFolders(backups.a, backups.b, {});
    // The files with the same path below both folders, in path order: bank/same.syx, then
    // changed.syx.
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].a, backups.a + "/bank/same.syx");
    EXPECT_TRUE(r.files[0].equal());
    EXPECT_EQ(r.files[1].b, backups.b + "/changed.syx");
    EXPECT_EQ(r.files[1].changed, 1u);
    EXPECT_EQ(r.files[1].added, 1u);
    // REG01.EVT has no namesake in the other folder either, but it is paired as renamed and so
    // left out here.
    EXPECT_EQ(r.onlyInA,
              (std::vector<std::string>{backups.a + "/gone.syx", backups.a + "/notes.txt"}));
    EXPECT_EQ(r.onlyInB, std::vector<std::string>{backups.b + "/extra.syx"});
    ASSERT_EQ(r.renamed.size(), 1u);
    EXPECT_EQ(r.renamed[0].a, backups.a + "/REG01.EVT");
    EXPECT_EQ(r.renamed[0].b, backups.b + "/renamed.evt");
    EXPECT_FALSE(r.equal());
    EXPECT_TRUE(r.readable());
}

TEST(CompareFolders, WalksOnlyTheSuffixesAsked) {
    Backups backups;
    CompareOptions options;
    // Finds REG01.EVT as well as renamed.evt, so letter case does not matter in the suffix. The
    // .syx and .txt files are not walked at all, which leaves the other lists empty.
    options.extensions = {".evt"};
    const FolderComparison r = compareFolders(backups.a, backups.b, options);
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.onlyInA.empty());
    ASSERT_EQ(r.renamed.size(), 1u);
}

TEST(CompareFolders, FollowsNoLinkInsideAFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    dir.write("a/x.syx", Xg);
    dir.write("b/x.syx", Xg);
    // A followed link would appear as a file found in b alone and make the folders differ.
    std::filesystem::create_symlink(dir.path() / "a/x.syx", dir.path() / "b/link.syx");
    const FolderComparison r =
        compareFolders((dir.path() / "a").string(), (dir.path() / "b").string(), {});
    EXPECT_TRUE(r.equal());
}

// Messages found more than once across two folders.
struct Collection {
    TempDir dir;
    // Built from the folder above, which therefore has to be declared first.
    std::vector<std::string> paths{(dir.path() / "one").string(), (dir.path() / "two").string()};
    Collection() {
        std::filesystem::create_directories(dir.path() / "one");
        std::filesystem::create_directories(dir.path() / "two/sub");
        // The offsets are Xg 0, Gs 15, GmOn 26 and Own 32. Gs occurs in no other file, so it must
        // not form a group.
        dir.write("one/a.syx", cat({Xg, Gs, GmOn, Own}));
        // Here GmOn is at 0 and Xg at 6; the copy of Xg for device 5, at 21, counts as a repeat
        // only when the device is ignored.
        dir.write("two/sub/b.syx", cat({GmOn, Xg, withByte(Xg, 2, 0x05)}));
        dir.write("two/c.syx", cat({Xg, Own, withByte(Own, 4, 0x04)}));
    }
    std::string path(const char* name) const { return (dir.path() / name).string(); }
};

std::vector<std::vector<std::pair<std::string, std::uint64_t>>> groupsOf(const DuplicateResult& r) {
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> groups;
    for (const DuplicateGroup& g : r.groups) {
        groups.emplace_back();
        // An occurrence holds an index into the result's paths, turned into the path itself so
        // that expected groups can be written down directly.
        for (const Occurrence& o : g.occurrences)
            groups.back().emplace_back(r.paths[o.file], o.offset);
    }
    return groups;
}

TEST(Duplicates, GroupsMessagesAcrossFolders) {
    Collection c;
    const DuplicateResult r = findDuplicateMessages(c.paths, {});
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.paths.size(), 3u);
    using G = std::vector<std::pair<std::string, std::uint64_t>>;
    // Groups come in the order of their first occurrence, and the places inside a group in the
    // order of the files walked, where two/c.syx precedes two/sub/b.syx. The changed Own in
    // two/c.syx has no equal and is missing here.
    const std::vector<G> want = {
        {{c.path("one/a.syx"), 0}, {c.path("two/c.syx"), 0}, {c.path("two/sub/b.syx"), 6}},
        {{c.path("one/a.syx"), 26}, {c.path("two/sub/b.syx"), 0}},
        {{c.path("one/a.syx"), 32}, {c.path("two/c.syx"), 15}},
    };
    EXPECT_EQ(groupsOf(r), want);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].length, 15u);
    EXPECT_STREQ(r.groups[0].makerName, "Yamaha");
    EXPECT_EQ(r.groups[0].model.size, 1);
    EXPECT_EQ(r.groups[0].model.bytes[0], 0x4C);
}

// Enough different messages that the table of first occurrences grows
// several times: the repeats met before and after each growth are all found.
TEST(Duplicates, FindsRepeatsAmongManyDifferentMessages) {
    const auto numbered = [](std::uint32_t n) {
        // Spreads the number over three data bytes of 7 bits, enough for 21 bits, so numbers up to
        // 99999 give different messages: 5000 is 39 * 128 + 8 and becomes 00 27 08.
        return bytes({0xF0, 0x7D, static_cast<std::uint8_t>(n >> 14 & 0x7F),
                      static_cast<std::uint8_t>(n >> 7 & 0x7F), static_cast<std::uint8_t>(n & 0x7F),
                      0xF7});
    };
    constexpr std::uint32_t Different = 100000;
    Bytes file;
    // The first and the last message and two between, so that the first occurrences lie at very
    // different depths of the table.
    const std::uint32_t repeated[] = {0, 5000, 70000, Different - 1};
    for (std::uint32_t n = 0; n < Different; ++n) {
        const Bytes m = numbered(n);
        file.insert(file.end(), m.begin(), m.end());
    }
    for (const std::uint32_t n : repeated) {
        const Bytes m = numbered(n);
        file.insert(file.end(), m.begin(), m.end());
    }
    TempDir dir;
    const std::string path = dir.write("many.syx", file);
    const DuplicateResult r = findDuplicateMessages({path}, {});
    using G = std::vector<std::pair<std::string, std::uint64_t>>;
    std::vector<G> want;
    // Each message is 6 bytes long, so number n first lies at n * 6, and repeat k follows the
    // 100000 different ones: for k = 1 the offsets are 30000 and 600006. The numbers rise, which
    // gives the groups in the order of first occurrence.
    for (std::size_t k = 0; k < std::size(repeated); ++k)
        want.push_back({{path, std::uint64_t{repeated[k]} * 6}, {path, (Different + k) * 6}});
    EXPECT_EQ(groupsOf(r), want);
}

TEST(Duplicates, LeavesOutShortMessagesAndIgnoresTheDeviceWhenAsked) {
    Collection c;
    DuplicateOptions options;
    // Leaves out the 6-byte messages GmOn and Own, whose groups would otherwise be found. Gs is
    // long enough but occurs once, so the Xg group remains.
    options.minLength = 7;
    options.ignoreDevice = true;
    const DuplicateResult r = findDuplicateMessages(c.paths, options);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].occurrences.size(), 4u); // the device 5 copy joins
}

TEST(Duplicates, AForcedHashCollisionGroupsNoDifferentMessages) {
    Collection c;
    DuplicateOptions collide;
    // Different messages now share a hash, so nothing but the comparison of their bytes can keep
    // them apart. The result must be the same as with the real hashes.
    collide.forceHashCollisions = true;
    const DuplicateResult honest = findDuplicateMessages(c.paths, {});
    const DuplicateResult forced = findDuplicateMessages(c.paths, collide);
    EXPECT_EQ(groupsOf(forced), groupsOf(honest));
    // Two messages of one length that differ in a byte, each twice.
    TempDir dir;
    const std::string one = dir.write("one.syx", cat({Own, GmOn, withByte(Own, 4, 0x04)}));
    const std::string two = dir.write("two.syx", cat({GmOn, withByte(Own, 4, 0x04), Own}));
    // A MIDI file's messages are compared as well (its events at 23 and 31).
    const std::string three = dir.write("three.mid", midiFile({Own, GmOn}));
    // The groups follow the order in which the paths are given, so the MIDI file's places come
    // first. All messages here are 6 bytes long, so length cannot tell them apart either.
    const DuplicateResult r = findDuplicateMessages({three, one, two}, collide);
    using G = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(groupsOf(r), (std::vector<G>{{{three, 23}, {one, 0}, {two, 12}},
                                           {{three, 31}, {one, 6}, {two, 0}},
                                           {{one, 12}, {two, 6}}}));
}

// A front end's stop flag: set, every comparison and search returns early
// and says so, with nothing half done in it; left clear, it changes nothing.
TEST(Stopping, EveryComparisonAndSearchGivesUpWhenAskedAndOnlyThen) {
    Backups backups;
    Collection c;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "set" : "clear");
        // A new flag for each round. The options hold its address, so it has to outlive the calls
        // below.
        std::atomic<bool> flag{stop};
        CompareOptions compare;
        compare.stop = &flag;
        DuplicateOptions duplicates;
        duplicates.stop = &flag;

        const FileComparison files =
            compareFiles(backups.a + "/changed.syx", backups.b + "/changed.syx", compare);
        EXPECT_EQ(files.stopped, stop);
        // A stopped comparison is not readable, so its missing differences cannot be taken for
        // equality.
        EXPECT_EQ(files.readable(), !stop);
        // Left alone, the pair has one changed and one added message, which makes 2.
        EXPECT_EQ(files.changed + files.added, stop ? 0u : 2u);
        EXPECT_EQ(files.differences.empty(), stop);

        const FolderComparison folders = compareFolders(backups.a, backups.b, compare);
        EXPECT_EQ(folders.stopped, stop);
        EXPECT_EQ(folders.readable(), !stop);
        EXPECT_EQ(folders.renamed.size(), stop ? 0u : 1u);

        const DuplicateResult messages = findDuplicateMessages(c.paths, duplicates);
        EXPECT_EQ(messages.stopped, stop);
        EXPECT_EQ(messages.groups.size(), stop ? 0u : 3u);
        EXPECT_EQ(findDuplicateFiles(c.paths, duplicates).stopped, stop);
    }
}

// Messages the catalogue hands over in pieces (a real-time byte inside, a
// message cut short before) are compared by their content, and a group
// gives its first occurrence's length.
TEST(Duplicates, ComparesMessagesHandedOverInPieces) {
    TempDir dir;
    const Bytes plain = bytes({0xF0, 0x7D, 0x01, 0x02, 0xF7});
    const Bytes withClock = bytes({0xF0, 0x7D, 0x01, 0xF8, 0x02, 0xF7});
    const Bytes other = bytes({0xF0, 0x7D, 0x01, 0xF8, 0x03, 0xF7});
    const Bytes empty = bytes({0xF0, 0xF7});
    // The lone F0 7D at 6 is cut off by the F0 of the next message, which starts at 8 and consists
    // of F0 and F7 alone.
    const std::string one = dir.write("one.syx", cat({withClock, bytes({0xF0, 0x7D}), empty}));
    // The offsets are 0, 6, 11 and 13. The first message also has a clock byte in it but another
    // data byte, so it belongs to no group.
    const std::string two = dir.write("two.syx", cat({other, plain, empty, withClock}));
    const DuplicateResult r = findDuplicateMessages({one, two}, {});
    using G = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(groupsOf(r),
              (std::vector<G>{{{one, 0}, {two, 6}, {two, 13}}, {{one, 8}, {two, 11}}}));
    ASSERT_EQ(r.groups.size(), 2u);
    // The length in the file, with the clock byte: 6 for the first occurrence, though the plain
    // copy at 6 in the second file takes 5 bytes.
    EXPECT_EQ(r.groups[0].length, 6u);
    EXPECT_EQ(r.groups[1].length, 2u);
}

TEST(Duplicates, FindsIdenticalFilesAndFilesWithTheSameMessages) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs}));
    const std::string b = dir.write("b.syx", cat({Xg, Gs}));
    const std::string c = dir.write("c.syx", cat({bytes({0x00}), Xg, Gs}));
    // The same messages in another order, which must not count as the same sequence.
    dir.write("d.syx", cat({Gs, Xg}));
    const std::string e = dir.write("e.syx", bytes({0x01, 0x02}));
    const std::string f = dir.write("f.syx", bytes({0x01, 0x02}));
    // Has no message, like e and f, but other bytes. Files without messages must not be grouped as
    // having the same ones.
    dir.write("g.syx", bytes({0x01, 0x03}));
    const DuplicateResult r = findDuplicateFiles({dir.path().string()}, {});
    // The files a and b appear twice: as identical, and together with c, whose extra byte in front
    // leaves the messages the same. The identical group comes first.
    ASSERT_EQ(r.fileGroups.size(), 3u);
    const auto files = [&](const FileGroup& g) {
        std::vector<std::string> paths;
        for (const std::uint32_t i : g.files)
            paths.push_back(r.paths[i]);
        return paths;
    };
    EXPECT_EQ(r.fileGroups[0].kind, FileGroupKind::Identical);
    EXPECT_EQ(files(r.fileGroups[0]), (std::vector<std::string>{a, b}));
    EXPECT_EQ(r.fileGroups[1].kind, FileGroupKind::SameMessages);
    EXPECT_EQ(files(r.fileGroups[1]), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(r.fileGroups[2].kind, FileGroupKind::Identical);
    EXPECT_EQ(files(r.fileGroups[2]), (std::vector<std::string>{e, f}));
}

// The report tool: exit statuses and the JSON's keys.
std::string tool() {
    return PENNOVAR_REPORT_TOOL;
}

struct StatusCase {
    const char* name;
    std::string arguments; // {a} {b} {missing} {dir} replaced
    int status;
};

TEST(CompareTool, ExitStatusFollowsCmpAndDiff) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs}));
    const std::string same = dir.write("same.mid", midiFile({Xg, Gs}));
    const std::string b = dir.write("b.syx", cat({Xg}));
    const std::string missing = (dir.path() / "missing.syx").string();
    const std::string folder = dir.path().string();
    // With --compare, 0 means equal, 1 different, and 2 that the comparison could not be made or
    // the arguments do not fit. With --duplicates, finding some is still 0, a path that cannot be
    // read gives 1, and wrong arguments give 2.
    const StatusCase cases[] = {
        {"equal", "--compare " + a + " " + same, 0},
        {"equal json", "--json --compare " + a + " " + same, 0},
        {"different", "--compare " + a + " " + b, 1},
        {"different tsv", "--compare --tsv " + a + " " + b, 1},
        {"same folder", "--compare " + folder + " " + folder, 0},
        {"unreadable", "--compare " + a + " " + missing, 2},
        {"file and folder", "--compare " + a + " " + folder, 2},
        {"one file", "--compare " + a, 2},
        {"three files", "--compare " + a + " " + b + " " + same, 2},
        {"tsv and json", "--compare --tsv --json " + a + " " + b, 2},
        {"min-length with compare", "--compare --min-length 3 " + a + " " + b, 2},
        {"with an action", "--compare --analyse " + a + " " + b, 2},
        {"ignore-device alone", "--ignore-device " + a, 2},
        {"duplicates", "--duplicates " + folder, 0},
        {"duplicates of a missing file", "--duplicates " + a + " " + missing, 1},
        {"duplicates without a path", "--duplicates", 2},
        {"min-length not a number", "--duplicates --min-length x " + a, 2},
        {"both modes", "--duplicates --compare " + a + " " + b, 2},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult r = runCommand(tool() + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Status 2 has to come with a reason on the error output.
        if (c.status == 2) {
            EXPECT_FALSE(r.err.empty());
        }
    }
}

TEST(CompareTool, JsonOfTwoFilesHasEveryKey) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs, Own}));
    // The stray F7 in front moves all of B by one: Xg at 1, Gs at 16, GmOn at 27.
    const std::string b =
        dir.write("b.syx", cat({bytes({0xF7}), withByte(Xg, 10, 0x22), Gs, GmOn}));
    const CommandResult r = runCommand(tool() + " --compare --json " + a + " " + b);
    EXPECT_EQ(r.status, 1);
    const json j = json::parse(r.out);
    for (const char* key : {"a", "b", "equal", "unchanged", "changed", "added", "removed",
                            "a_framing", "b_framing", "differences"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["b_framing"]["stray_f7"], 1);
    // Own and GmOn stand at the same place in the sequence and are equally long, but their headers
    // differ, so they are reported as one removed and one added message, not as a changed one.
    ASSERT_EQ(j["differences"].size(), 3u);
    const json& changed = j["differences"][0];
    EXPECT_EQ(changed["kind"], "changed");
    EXPECT_EQ(changed["a_offset"], 0);
    EXPECT_EQ(changed["b_offset"], 1);
    EXPECT_EQ(changed["a_length"], 15);
    EXPECT_EQ(changed["b_length"], 15);
    EXPECT_EQ(changed["first_difference"], 10);
    EXPECT_EQ(changed["differing_bytes"], 1);
    EXPECT_EQ(j["differences"][1]["kind"], "removed");
    // The side that does not exist is left out of the object altogether.
    EXPECT_FALSE(j["differences"][1].contains("b_offset"));
    EXPECT_EQ(j["differences"][2]["kind"], "added");
    EXPECT_EQ(j["differences"][2]["b_offset"], 27);
}

TEST(CompareTool, JsonOfTwoFoldersListsEveryKind) {
    Backups backups;
    const CommandResult r = runCommand(tool() + " --compare --json " + backups.a + " " + backups.b);
    EXPECT_EQ(r.status, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][1]["changed"], 1);
    // These are gone.syx and notes.txt; the renamed file has its own list.
    EXPECT_EQ(j["only_in_a"].size(), 2u);
    EXPECT_EQ(j["only_in_b"][0], backups.b + "/extra.syx");
    EXPECT_EQ(j["renamed"][0]["b"], backups.b + "/renamed.evt");
}

TEST(CompareTool, TextAndTsvOfTwoFiles) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs, Own}));
    const std::string b = dir.write("b.syx", cat({withByte(Xg, 10, 0x22), Gs, GmOn}));
    // Run from inside the folder with bare names, so that the expected text does not depend on the
    // temporary path. The tool's own path must therefore hold from another folder too.
    const CommandResult text = runCommand("cd " + shellQuote(dir.path().string()) + " && " +
                                          tool() + " --compare a.syx b.syx");
    EXPECT_EQ(text.out, "A: a.syx\n"
                        "B: b.syx\n"
                        "changed  A 0, B 0 (15 bytes): 1 byte differs, the first at byte 10 "
                        "(A 10, B 10)  Yamaha, model 4C\n"
                        "removed  A 26 (6 bytes)  Non-commercial\n"
                        "added    B 26 (6 bytes)  Universal Non-Real Time: GM System On\n"
                        "unchanged 1, changed 1, added 1, removed 1: different\n");
    const CommandResult tsv = runCommand(tool() + " --compare --tsv " + a + " " + b);
    // Cells without a value stay empty but keep their tabs, so each row has the same nine columns;
    // a removed message has nothing under B, for example.
    EXPECT_EQ(tsv.out,
              "kind\ta_offset\ta_length\tb_offset\tb_length\tfirst_difference\tdiffering_bytes\t"
              "maker\tmodel\n"
              "changed\t0\t15\t0\t15\t10\t1\tYamaha\t4C\n"
              "removed\t26\t6\t\t\t\t\tNon-commercial\t\n"
              "added\t\t\t26\t6\t\t\tUniversal Non-Real Time: GM System On\t\n");
}

TEST(DuplicatesTool, JsonGroupsAndFiles) {
    Collection c;
    const CommandResult r =
        runCommand(tool() + " --duplicates --json " + c.paths[0] + " " + c.paths[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    // The same three groups as in the library test on this collection, in the same order.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["length"], 15);
    EXPECT_EQ(j[0]["maker"]["name"], "Yamaha");
    EXPECT_EQ(j[0]["model"], "4C");
    EXPECT_EQ(j[0]["count"], 3);
    EXPECT_EQ(j[0]["occurrences"][2]["path"], c.path("two/sub/b.syx"));
    EXPECT_EQ(j[0]["occurrences"][2]["offset"], 6);

    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs}));
    const std::string b = dir.write("b.syx", cat({Xg, Gs}));
    const CommandResult files = runCommand(tool() + " --duplicates --files --json " + a + " " + b);
    const json g = json::parse(files.out);
    // Two identical files also have the same messages, but without a third file that differs in
    // its bytes no second group is reported.
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]["kind"], "identical");
    EXPECT_EQ(g[0]["count"], 2);
    EXPECT_EQ(g[0]["files"], json::array({a, b}));
}

// Standard input is read once, by the walk; every later pass reads its copy.
TEST(DuplicatesTool, StandardInputIsReadOnceForEveryPass) {
    TempDir dir;
    const std::string a = dir.write("a.syx", cat({Xg, Gs}));
    for (const char* mode : {"--duplicates --json", "--duplicates --files --json"}) {
        // The file is given once by name and once as standard input, so each entry must count 2. A
        // pass that read standard input again would find it at its end and lose the second copy.
        const CommandResult r =
            runCommand(tool() + " " + mode + " " + shellQuote(a) + " - < " + shellQuote(a));
        EXPECT_EQ(r.status, 0) << mode << r.err;
        const json j = json::parse(r.out);
        // Stops the test here, since the next line reads the first element.
        ASSERT_FALSE(j.empty()) << mode << r.out;
        EXPECT_EQ(j[0]["count"], 2) << mode;
    }
}

} // namespace
