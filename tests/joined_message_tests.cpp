// SPDX-License-Identifier: MIT
// One message found again by its number: the bytes the listing shows of it,
// joined from a MIDI file's packets, without real-time bytes, cut at a limit.

#include "catalog_support.h"
#include "input_file.h"
#include "joined_message.h"

#include <gtest/gtest.h>

using namespace pennovar::test;
using namespace pennovar::catalog;

namespace {

// Runs a table of small in-memory files through joinedMessage and checks the bytes it returns,
// then compares the message's offset and length with what listBytes gives under the same number.
// The second check ties the two numberings together, so a change to how either one counts messages
// shows up here. These nine bytes are the expected result for both the split MIDI event and the
// style's event.
const Bytes XgOn = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});

// The parameter change sent in two packets 16 ticks apart, then a whole
// GM System On after a note.
const Bytes SplitSong = join(
    {smfHeader(1),
     chunk("MTrk", bytes({0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C, 0x10, 0xF7, 0x05, 0x00, 0x00,
                          0x7E, 0x00, 0xF7, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00,
                          0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00}))});

// An ELS block holding one style, then a message after it.
const Bytes Registration =
    join({bytes({0xF0, 0x43, 0x70, 0x78, 0x00, 0x01, 0x85}), style("User 1", true, false),
          bytes({0xF7}), bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})});

struct JoinCase {
    const char* what;
    Bytes file;
    // Counts from 0 over the whole file: SplitSong holds messages 0 and 1, so 2 is already past
    // the last.
    std::uint64_t number;
    // Counts joined bytes, the F0 included and packet lengths left out. With 6, SplitSong gives F0
    // 43 10 4C from the first packet and 00 00 from the second.
    std::uint64_t limit;
    bool found;
    Bytes expected;
    // False only where the limit cut bytes off. It stays true for a message without its F7 and for
    // one not found.
    bool complete;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in JoinCase's namespace;
// failures then show the case's text.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.what;
}

class JoinedMessages : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinedMessages, BytesAsTheListingShowsThem) {
    const JoinCase& c = GetParam();
    TempDir dir;
    const auto input = pennovar::InputFile::open(dir.write("f", c.file));
    const JoinedMessage joined = joinedMessage(*input, c.number, c.limit);
    EXPECT_EQ(joined.found, c.found);
    EXPECT_EQ(joined.bytes, c.expected);
    EXPECT_EQ(joined.complete, c.complete);
    // A number past the end has no entry in the listing to compare with.
    if (!c.found)
        return;
    // The same message the listing gives under that number.
    const Listed listed = listBytes(c.file, false, true);
    // Must stop the test, not just record a failure, since the lines below index with this number.
    ASSERT_LT(c.number, listed.messages.size());
    EXPECT_EQ(joined.message.offset, listed.messages[c.number].offset);
    EXPECT_EQ(joined.message.length, listed.messages[c.number].length);
}

// In the registration, number 0 is the style's event and 1 the message after the block, so the
// block takes no number itself.
INSTANTIATE_TEST_SUITE_P(
    Catalog, JoinedMessages,
    testing::Values(JoinCase{"a MIDI file's event joined from its packets", SplitSong, 0,
                             UINT64_MAX, true, XgOn, true},
                    JoinCase{"the MIDI file's next event", SplitSong, 1, UINT64_MAX, true,
                             bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), true},
                    JoinCase{"cut at the limit, inside the second packet", SplitSong, 0, 6, true,
                             bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00}), false},
                    JoinCase{"cut right before the F7", SplitSong, 0, 8, true,
                             bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}), false},
                    JoinCase{"past the last message", SplitSong, 2, UINT64_MAX, false, {}, true},
                    JoinCase{"a raw message without the real-time bytes inside",
                             bytes({0x00, 0xF0, 0x41, 0x10, 0xF8, 0x6A, 0xFE, 0xF7}), 0, UINT64_MAX,
                             true, bytes({0xF0, 0x41, 0x10, 0x6A, 0xF7}), true},
                    JoinCase{"an unterminated raw message has no F7",
                             bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x43, 0x10}), 1,
                             UINT64_MAX, true, bytes({0xF0, 0x43, 0x10}), true},
                    JoinCase{"a style's event inside a registration", Registration, 0, UINT64_MAX,
                             true, XgOn, true},
                    JoinCase{"the message after the registration's block", Registration, 1,
                             UINT64_MAX, true, bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), true},
                    JoinCase{"an empty file", Bytes{}, 0, UINT64_MAX, false, {}, true}));

} // namespace
