// SPDX-License-Identifier: MIT
// The message catalogue: check-sum rules, framing, verdicts, MIDI files, the
// byte searches, and reading a file in windows.

#include "catalog_support.h"
#include "checksum_rules.h"
#include "message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

using namespace pennovar::test;
using namespace pennovar::catalog;

namespace {

// Works on its own copy of the message, so the constants that many rows share stay as they are.
// at() throws for an offset past the end, so a wrong offset in a row stops the run instead of
// writing elsewhere.
Bytes withByte(Bytes m, std::size_t at, int value) {
    m.at(at) = static_cast<std::uint8_t>(value);
    return m;
}

// Fills a body with steps of 7 from start, masked to 00-7F so that no byte can pass for a status
// byte: counting(3, 3) gives 03 0A 11. As 7 and 128 share no factor, the pattern repeats only
// after 128 bytes, so a lost or moved byte shows. The mask also keeps a negative start in range.
Bytes counting(std::size_t n, int start = 0) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>((start + i * 7) & 0x7F));
    return out;
}

// One row of the table: a whole message with what the catalogue must say of its check sum. The
// rows are the parameters of ChecksumRules and also the evidence that
// EveryRuleHasGoodBadAndShortCases looks for.
struct RuleCase {
    const char* what;
    Bytes message;
    ChecksumRule rule;
    ChecksumVerdict verdict;
    // The check-sum byte as it stands in the message, right or wrong; -1 where no rule applies.
    int stored;
    // What the rule works out from the other bytes; equal to stored for a good message, -1 where
    // no rule applies.
    int expected;
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as RuleCase. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.what;
}

// Carries only the parameter. The plain tests named ChecksumRules below do not clash with it,
// because the parameterized ones are registered under the instantiation's prefix,
// Catalogue/ChecksumRules.
class ChecksumRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ChecksumRules, RuleStoredExpectedAndVerdict) {
    const RuleCase& c = GetParam();
    const Listed listed = listBytes(c.message);
    // Fatal, because the next line takes element 0; a message split in two or lost would otherwise
    // be read out of range.
    ASSERT_EQ(listed.messages.size(), 1u);
    const Message& m = listed.messages[0];
    // Checked ahead of the check sum since only a complete message is given a rule; an open one
    // would fail below for a misleading reason.
    EXPECT_EQ(m.status, Framing::Complete);
    EXPECT_EQ(m.length, c.message.size());
    // Names are compared instead of enumerators so that a failure prints words. One side is made a
    // std::string so that the text is compared and not two pointers.
    EXPECT_EQ(name(m.checksum.rule), std::string(name(c.rule)));
    EXPECT_EQ(name(m.checksum.verdict), std::string(name(c.verdict)));
    EXPECT_EQ(m.checksum.stored, c.stored);
    EXPECT_EQ(m.checksum.expected, c.expected);
}

// With four header bytes, two of count, 155 of data, the check sum and the F7, this is 163 bytes
// long, and its check sum is found at size() - 2. These constants must stay above RuleCases:
// objects in one source file are initialized from top to bottom, and the rows read them.
const Bytes Dx7Voice = yamahaBulk(0x00, counting(155));
// The address begins at offset 6, so offset 7, which a row below changes, is its middle byte, here
// 00. The whole is 4 + 2 + 3 + 41 + 2 = 52 bytes.
const Bytes XgDump = yamahaAddress(0x4C, {0x08, 0x00, 0x00}, counting(41, 3));
// The header is one byte longer than that of the other bulk layouts, so 7 + 40 + 2 gives 49 bytes,
// again with the check sum just before the F7.
const Bytes RefaceDump = yamahaReface(counting(40, 9));
// Five header bytes and 120 of data put the check sum at offset 125 and the F7 at 126. The rows
// use the 125 directly.
const Bytes Sds = sdsPacket(5, counting(120, 1));
// Roland XP-30's manual: REVERB TYPE to DELAY, check sum 51.
const Bytes RolandDt1 =
    bytes({0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0x00, 0x28, 0x06, 0x51, 0xF7});
// The JD-Xi's four-byte model ID.
const Bytes RolandJdXi = bytes(
    {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00, 0x02, 0x03, 0x64, 0x7F, 0xF7});
// The body is a four-byte address and a four-byte size. It adds up to 10 + 02 + 12 + 19 = 3D, so
// the check sum that brings the low seven bits to zero is 80 - 3D = 43.
const Bytes RolandRq1 = roland({0x6A}, 0x11, {0x10, 0x02, 0x12, 0x00, 0x00, 0x00, 0x00, 0x19});
// The escape rule's worked example: sum 3A, stored 3A.
const Bytes Electone = bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F,
                              0x10, 0x20, 0x00, 0x3A, 0xF7});

// Expected values in the changed rows follow from how each rule sums. Flipping the low bit of
// Dx7Voice[20], which is 62, raises the sum by 1, so the expected check sum falls by 1; had the
// bit been set it would rise. Adding 2 to an address byte lowers it by 2, as the address is summed
// too. The sds rule is an exclusive or, so a flipped bit 10 flips the same bit of the result. For
// 50 60 joined: 01 + 02 + 90 + 03 = 96, and 96 & 7F = 16.
const std::vector<RuleCase> RuleCases = {
    RuleCase{"yamaha-bulk good", Dx7Voice, ChecksumRule::YamahaBulk, ChecksumVerdict::Good,
             Dx7Voice[Dx7Voice.size() - 2], Dx7Voice[Dx7Voice.size() - 2]},
    RuleCase{"yamaha-bulk data byte changed", withByte(Dx7Voice, 20, Dx7Voice[20] ^ 1),
             ChecksumRule::YamahaBulk, ChecksumVerdict::Bad, Dx7Voice[Dx7Voice.size() - 2],
             (Dx7Voice[Dx7Voice.size() - 2] - (Dx7Voice[20] & 1 ? -1 : 1)) & 0x7F},
    RuleCase{"yamaha-address good", XgDump, ChecksumRule::YamahaAddress, ChecksumVerdict::Good,
             XgDump[XgDump.size() - 2], XgDump[XgDump.size() - 2]},
    RuleCase{"yamaha-address address changed", withByte(XgDump, 7, XgDump[7] + 2),
             ChecksumRule::YamahaAddress, ChecksumVerdict::Bad, XgDump[XgDump.size() - 2],
             (XgDump[XgDump.size() - 2] - 2) & 0x7F},
    RuleCase{"yamaha-reface good", RefaceDump, ChecksumRule::YamahaReface, ChecksumVerdict::Good,
             RefaceDump[RefaceDump.size() - 2], RefaceDump[RefaceDump.size() - 2]},
    RuleCase{
        "yamaha-reface check sum changed",
        withByte(RefaceDump, RefaceDump.size() - 2, (RefaceDump[RefaceDump.size() - 2] + 1) & 0x7F),
        ChecksumRule::YamahaReface, ChecksumVerdict::Bad,
        (RefaceDump[RefaceDump.size() - 2] + 1) & 0x7F, RefaceDump[RefaceDump.size() - 2]},
    RuleCase{"roland DT1 good", RolandDt1, ChecksumRule::Roland, ChecksumVerdict::Good, 0x51, 0x51},
    RuleCase{"roland DT1 bad", withByte(RolandDt1, 10, 0x52), ChecksumRule::Roland,
             ChecksumVerdict::Bad, 0x52, 0x51},
    RuleCase{"roland four-byte model", RolandJdXi, ChecksumRule::Roland, ChecksumVerdict::Good,
             0x7F, 0x7F},
    RuleCase{"roland RQ1 good", RolandRq1, ChecksumRule::Roland, ChecksumVerdict::Good,
             RolandRq1[RolandRq1.size() - 2], RolandRq1[RolandRq1.size() - 2]},
    RuleCase{"roland other command", bytes({0xF0, 0x41, 0x10, 0x42, 0x13, 0x01, 0x02, 0xF7}),
             ChecksumRule::None, ChecksumVerdict::None, -1, -1},
    RuleCase{"sds good", Sds, ChecksumRule::Sds, ChecksumVerdict::Good, Sds[125], Sds[125]},
    RuleCase{"sds data byte changed", withByte(Sds, 60, Sds[60] ^ 0x10), ChecksumRule::Sds,
             ChecksumVerdict::Bad, Sds[125], Sds[125] ^ 0x10},
    RuleCase{"electone worked example", Electone, ChecksumRule::Electone, ChecksumVerdict::Good,
             0x3A, 0x3A},
    RuleCase{"electone stored 3B", withByte(Electone, 14, 0x3B), ChecksumRule::Electone,
             ChecksumVerdict::Bad, 0x3B, 0x3A},
    RuleCase{"electone pair before the targets",
             bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x50, 0x11, 0x3A, 0xF7}),
             ChecksumRule::Electone, ChecksumVerdict::Bad, 0x3A, 0x59},
    RuleCase{"electone 50 60 joined",
             bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x50, 0x60, 0x03, 0x11, 0x22, 0xF7}),
             ChecksumRule::Electone, ChecksumVerdict::Bad, 0x22, 0x16},
    RuleCase{"electone nine bytes: one byte summed",
             bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x01, 0xF7}), ChecksumRule::Electone,
             ChecksumVerdict::Good, 0x01, 0x01},
    RuleCase{"electone stored 00 judged like any value",
             bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x40, 0x40, 0x00, 0x00, 0xF7}),
             ChecksumRule::Electone, ChecksumVerdict::Good, 0x00, 0x00},
    RuleCase{"electone model 0B parameter message",
             bytes({0xF0, 0x43, 0x10, 0x0B, 0x12, 0x05, 0x06, 0x07, 0x0B, 0xF7}),
             ChecksumRule::Electone, ChecksumVerdict::Good, 0x0B, 0x0B},
    RuleCase{"electone eight bytes: no room",
             bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0xF7}), ChecksumRule::None,
             ChecksumVerdict::None, -1, -1},
    RuleCase{"ELS registration data: none",
             bytes({0xF0, 0x43, 0x70, 0x78, 0x44, 0x7E, 0x00, 0x02, 0x05, 0x00, 0x3A, 0xF7}),
             ChecksumRule::None, ChecksumVerdict::None, -1, -1},
    RuleCase{"XG System On: no check sum",
             bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}), ChecksumRule::None,
             ChecksumVerdict::None, -1, -1},
    RuleCase{"unknown maker", bytes({0xF0, 0x00, 0x7F, 0x7E, 0x01, 0x02, 0xF7}), ChecksumRule::None,
             ChecksumVerdict::None, -1, -1}};

// Makes one test of each row, numbered by its place in the table, so a row put in the middle
// renumbers those after it. The label printed by PrintTo tells them apart.
INSTANTIATE_TEST_SUITE_P(Catalogue, ChecksumRules, testing::ValuesIn(RuleCases));

// Messages a rule is about but too short for its layout: bad for the rule's
// reason, or no check sum at all.
struct ShortCase {
    // Where the row's rule is not the one it is about, the label must begin with the name of the
    // rule it is about: EveryRuleHasGoodBadAndShortCases matches that beginning to find a short
    // case for a rule.
    const char* what;
    Bytes message;
    // The rule that ends up judging the message, which need not be the one in the label: a
    // yamaha-reface message cut in its header is judged by YamahaBulk. With a null reason the
    // result must be ChecksumRule::None, and this field only credits the row to its rule.
    ChecksumRule rule;
    const char* reason; // null: no verdict
    // The byte before the F7 where the rule still reports it, as in the length cases (00 in all
    // three), and -1 where there is no place for a check sum.
    int stored;
};

// The lengths are chosen just under what a layout needs. The sds row is 5 + 13 + 2 = 20 bytes, far
// from the 127 of a full packet, and the last row has eight bytes where the nine-byte row in
// RuleCases already gets a verdict.
const std::vector<ShortCase> ShortCases = {
    {"yamaha-bulk without count and check sum", bytes({0xF0, 0x43, 0x00, 0x09, 0x00, 0xF7}),
     ChecksumRule::YamahaBulk, rules::LengthDisagrees, 0x00},
    {"yamaha-reface cut in its header", bytes({0xF0, 0x43, 0x00, 0x7F, 0x1C, 0x00, 0xF7}),
     ChecksumRule::YamahaBulk, rules::LengthDisagrees, 0x00},
    {"yamaha-address cut in its address",
     bytes({0xF0, 0x43, 0x00, 0x4C, 0x00, 0x00, 0x08, 0x00, 0xF7}), ChecksumRule::YamahaBulk,
     rules::LengthDisagrees, 0x00},
    {"roland one-byte model, no address", bytes({0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0xF7}),
     ChecksumRule::Roland, rules::NoRoomForAddress, -1},
    {"roland four-byte model, no room for the check sum",
     bytes({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0xF7}), ChecksumRule::Roland,
     rules::NoRoomForAddress, -1},
    {"sds packet of 20 bytes",
     join({bytes({0xF0, 0x7E, 0x00, 0x02, 0x05}), counting(13), bytes({0x11, 0xF7})}),
     ChecksumRule::Sds, rules::SdsPacketLength, -1},
    {"electone eight bytes", bytes({0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0xF7}),
     ChecksumRule::Electone, nullptr, -1},
};

// Goes through the rows in one test, so each is named by SCOPED_TRACE. The reasons are compared as
// text with the constants in rules, so rewording one there does not break this test.
TEST(ChecksumRules, TooShortForTheLayout) {
    for (const ShortCase& c : ShortCases) {
        SCOPED_TRACE(c.what);
        const Listed listed = listBytes(c.message);
        ASSERT_EQ(listed.messages.size(), 1u);
        const Checksum& checksum = listed.messages[0].checksum;
        // A null reason means the message is treated as having no check sum at all. The checks
        // after the continue speak of a bad verdict and would be wrong for it.
        if (!c.reason) {
            EXPECT_EQ(checksum.rule, ChecksumRule::None);
            EXPECT_EQ(checksum.verdict, ChecksumVerdict::None);
            continue;
        }
        EXPECT_EQ(checksum.rule, c.rule);
        EXPECT_EQ(checksum.verdict, ChecksumVerdict::Bad);
        EXPECT_STREQ(checksum.reason, c.reason);
        EXPECT_EQ(checksum.stored, c.stored);
        // With no layout to sum over there is nothing to expect, so -1 stands here even in the
        // rows where a stored byte is reported.
        EXPECT_EQ(checksum.expected, -1);
    }
}

// A rule added to the table comes with its cases: a good and a bad message,
// and one too short for it (or, for the layouts whose length must agree with
// their count, one that another rule of the maker takes).
TEST(ChecksumRules, EveryRuleHasGoodBadAndShortCases) {
    for (const ChecksumRuleEntry& rule : ChecksumRuleTable) {
        SCOPED_TRACE(rule.name);
        // Asks whether RuleCases has a row for this rule with the given verdict. It captures the
        // loop's rule by reference and is used only within the same pass.
        const auto judged = [&](ChecksumVerdict verdict) {
            return std::any_of(RuleCases.begin(), RuleCases.end(), [&](const RuleCase& c) {
                return c.rule == rule.rule && c.verdict == verdict;
            });
        };
        EXPECT_TRUE(judged(ChecksumVerdict::Good));
        EXPECT_TRUE(judged(ChecksumVerdict::Bad));
        // A short case counts in two ways: its rule is this one, or its label starts with this
        // rule's name (rfind with position 0 is a test for a prefix). The second way serves
        // yamaha-address and yamaha-reface, whose short messages fall to YamahaBulk and so carry
        // that rule.
        EXPECT_TRUE(std::any_of(ShortCases.begin(), ShortCases.end(), [&](const ShortCase& c) {
            return c.rule == rule.rule || std::string(c.what).rfind(rule.name, 0) == 0;
        }));
    }
}

// Holds the table, the name function and the prebuilt cells of the text listing together. Changing
// a rule's name or listing text in one place only fails here.
TEST(ChecksumRules, NamesAreTheTablesAndFitTheListing) {
    std::vector<std::string> seen;
    for (const ChecksumRuleEntry& rule : ChecksumRuleTable) {
        EXPECT_STREQ(name(rule.rule), rule.name);
        // seen holds std::string, so count compares the characters of the name. A name used twice
        // would make two rules look the same in output that shows names.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), rule.name), 0) << rule.name;
        seen.push_back(rule.name);
        EXPECT_LE(std::string(rule.listing).size(), text::RuleWidth) << rule.name;
        // Cells are looked up by the enumerator's value, so their order has to follow
        // ChecksumRule. A cell is compared over 15 characters: the listing text followed by blanks
        // and cut at 15, so a text of five letters must be followed by ten blanks. Building the
        // string with an explicit length means no terminator is needed within those 15.
        EXPECT_EQ(std::string(text::RuleCells[static_cast<std::size_t>(rule.rule)].text, 15),
                  (std::string(rule.listing) + std::string(15, ' ')).substr(0, 15));
    }
    // Asked for separately because the loop above only meets rules that have a row in the table.
    EXPECT_STREQ(name(ChecksumRule::None), "none");
}

// The docs list every rule with its JSON name and the bytes it needs.
TEST(ChecksumRules, DocsListEveryRule) {
    // The path climbs from the golden directory that the build passes in, so moving either that
    // directory or the docs breaks the test at the next line and not with a list of missing rows.
    std::ifstream in(std::string(PENNOVAR_GOLDEN_DIR) + "/../../docs/catalog-json.md");
    ASSERT_TRUE(in) << "docs/catalog-json.md";
    std::stringstream docs;
    docs << in.rdbuf();
    for (const ChecksumRuleEntry& rule : ChecksumRuleTable) {
        // The row is matched letter for letter, blanks and backquotes included: name, title and
        // needed bytes. A changed title or byte count in the table therefore has to be made in the
        // document too. Further columns may follow, since only the start of the row is searched
        // for.
        const std::string row = "| `" + std::string(rule.name) + "` | " + rule.title + " | " +
                                std::to_string(rule.needs) + " |";
        EXPECT_NE(docs.str().find(row), std::string::npos) << row;
    }
}

// A rule sums from an offset that the head keeps; any other is refused
// rather than read from bytes that are not there.
TEST(ChecksumRules, SumsOnlyFromTheKeptHead) {
    // The bytes not given are zero, which lets sums from later offsets in the head come out the
    // same as from offset 6.
    std::uint8_t head[Message::HeadSize] = {0xF0, 0x43, 0x00, 0x09, 0x05, 0x06};
    RuleInput in;
    in.head = head;
    in.n = 100;
    // sum4 is the sum of everything from offset 4 on: 05 and 06, which are in the head, and 20 for
    // bytes beyond it, 2B in all. sumFrom gets another start by taking head bytes off again, so
    // from offset 6 it is 2B - 05 - 06 = 20.
    in.sum4 = 0x05 + 0x06 + 0x20;
    EXPECT_EQ(in.sumFrom(4), 0x05u + 0x06 + 0x20);
    EXPECT_EQ(in.sumFrom(6), 0x20u);
    // HeadSize itself is the last start allowed: all head bytes from 4 on are taken off. One more
    // would need the value of a byte that the head does not hold.
    EXPECT_NO_THROW(in.sumFrom(Message::HeadSize));
    EXPECT_THROW(in.sumFrom(Message::HeadSize + 1), std::logic_error);
    // Offset 3 lies before the place where sum4 begins, so its byte was never added and the sum
    // cannot be had from it.
    EXPECT_THROW(in.sumFrom(3), std::logic_error);
    // Now the limit is the message and not the head: with n at 5 a sum from offset 6 would start
    // beyond the end, even though the head array has a byte there.
    in.n = 5;
    EXPECT_THROW(in.sumFrom(6), std::logic_error);
}

// The escape rule's sum by its steps, a byte at a time: from offset 5, a byte
// of 40 or more joined with a following 50, 60 or 70, until the first byte
// whose offset is n - 3 or more, which is summed as read (n: the F7's offset).
int electoneSumByItsSteps(const Bytes& m) {
    // Offset of the F7, on which the stopping place depends. The function takes for granted that
    // the message ends in one and is long enough to have a byte at offset 5; the test below makes
    // none shorter than nine bytes.
    const std::size_t n = m.size() - 1;
    unsigned sum = 0;
    std::size_t at = 5;
    for (;;) {
        std::uint8_t value = m[at];
        // Tested before looking for a pair, so the last byte summed is taken as it is even when a
        // marker follows. The comparison is not for equality because a pair can step over n - 3:
        // with n = 11 and a pair at 7 and 8, the next offset is 9. This also keeps the look at
        // m[at + 1] inside the message.
        if (at + 3 >= n)
            return static_cast<int>((sum + value) & 0x7F);
        // The marker supplies the two top bits that a seven-bit byte lacks: 45 60 becomes 05 | (20
        // << 2) = 85, and 45 50 stays 45. A byte under 40 before a marker is summed as read, and
        // so is the marker after it.
        if (value >= 0x40 && (m[at + 1] == 0x50 || m[at + 1] == 0x60 || m[at + 1] == 0x70)) {
            value = static_cast<std::uint8_t>((value & 0x3F) | ((m[at + 1] - 0x40) << 2));
            // Passes over the marker; the step at the end of the loop then passes over the byte it
            // was joined with. Without it the marker would be summed again or begin a pair of its
            // own.
            ++at;
        }
        sum += value;
        ++at;
    }
}

// Long messages take the rule in blocks: runs of markers anywhere, at the
// stop above all, give what the steps give, with the message read whole or
// in pieces (content kept), and spread over read windows.
TEST(ChecksumRules, ElectoneLongMessagesSumAsTheStepsDo) {
    // A fixed seed makes the messages the same in each run, so a failure can be repeated. The
    // expected sums come from electoneSumByItsSteps, a second and slower way to the same number.
    std::mt19937 random(19);
    // markerShare is in eighths: 0 puts in no markers on purpose, 3 and 6 make runs of them
    // likely. The other bytes are 00-7F and can be markers by chance. Nothing reaches 80, so no
    // message is broken by its own data.
    const auto data = [&](std::size_t size, unsigned markerShare) {
        Bytes d(size);
        for (auto& b : d)
            b = random() % 8 < markerShare ? static_cast<std::uint8_t>(0x50 + 0x10 * (random() % 3))
                                           : static_cast<std::uint8_t>(random() % 0x80);
        return d;
    };
    Bytes file;
    std::vector<Bytes> messages;
    std::vector<std::size_t> lengths;
    // Takes every length from 9 to 160 and then every seventh, so that the end of the summed bytes
    // falls at all places relative to a block of up to that size.
    for (std::size_t length = 9; length < 400; length += length < 160 ? 1 : 7)
        lengths.push_back(length);
    // Past the few kilobytes copied whole, to the edges of a block.
    for (std::size_t length = 2040; length < 2200; length += 13)
        lengths.push_back(length);
    // One length well beyond the others, for a message that needs many blocks.
    lengths.push_back(9000);
    for (const std::size_t length : lengths) {
        for (const unsigned markerShare : {0u, 3u, 6u}) {
            // Four bytes that select ChecksumRule::Electone. With the F7 they make five, hence
            // data of length - 5 below and a message of exactly the wanted length.
            Bytes m = bytes({0xF0, 0x43, 0x10, 0x72});
            const Bytes d = data(length - 5, markerShare);
            m.insert(m.end(), d.begin(), d.end());
            m.push_back(0xF7);
            // Runs of markers up to the stop, after a byte of 40 or more or not.
            if (length % 3 == 0) {
                // Writes markers up to n - 2, starting up to ten bytes earlier but not before
                // offset 5, the first that is summed. Length 12 gives n = 11 and 12 % 11 = 1, so
                // offsets 8 and 9 become 60 and the stop, n - 3 = 8, is itself a marker. The byte
                // at n - 1, the stored check sum, is left as it is.
                const std::size_t n = m.size() - 1;
                for (std::size_t k = n - 2 - std::min<std::size_t>(n - 7, length % 11); k < n - 1;
                     ++k)
                    m[k] = 0x60;
                // Sets the byte just before the run: 45 joins with the first marker, 12 does not,
                // which shifts the pairing of all markers after it by one. For length 12 this is
                // offset 7 and, the length being even, 12. At length 9 the run itself starts at
                // offset 5 and this takes its first byte back.
                m[n - 3 - std::min<std::size_t>(n - 8, length % 11)] = length % 2 ? 0x45 : 0x12;
            }
            messages.push_back(m);
            file.insert(file.end(), m.begin(), m.end());
        }
    }
    // The same messages cut into pieces by real-time bytes, which belong to
    // none: the rule goes on across each cut, wherever it falls in a pair.
    Bytes cutFile;
    // Cuts are made in a second stream from the same messages, so the expected sums stay those of
    // the uncut ones.
    for (const Bytes& m : messages) {
        const std::size_t n = m.size() - 1;
        // Places near the start, in the middle and around the stop; the remainders move them
        // between messages. Two may coincide, which gives one cut, and for the shortest messages
        // one can lie past the end (n = 8 gives 7 + 3 = 10), which gives none.
        const std::size_t cuts[] = {6, 7 + n % 5, n / 2, n - 4 + n % 3};
        for (std::size_t i = 0; i < m.size(); ++i) {
            // i counts bytes of the uncut message, so cuts made earlier do not move the later
            // ones. The clock byte goes in front of byte i.
            if (std::find(std::begin(cuts), std::end(cuts), i) != std::end(cuts))
                cutFile.push_back(0xF8);
            cutFile.push_back(m[i]);
        }
    }
    // Covers the plain stream without and with content kept, and the cut stream without. The pairs
    // are (cut, keepContent) in that order.
    for (const auto& [cut, keepContent] :
         {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        const Listed listed = listBytes(cut ? cutFile : file, false, keepContent);
        // Has to hold before the index is used for both lists. It also shows that the clock bytes
        // neither split nor end a message.
        ASSERT_EQ(listed.messages.size(), messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE("message of " + std::to_string(messages[i].size()) + " bytes, content " +
                         (keepContent ? "kept" : "not kept") + (cut ? ", cut" : ""));
            const Message& m = listed.messages[i];
            EXPECT_EQ(m.checksum.rule, ChecksumRule::Electone);
            // Only the expected value is compared. The stored byte is whatever the data happened
            // to hold there, so the verdict differs from message to message.
            EXPECT_EQ(m.checksum.expected, electoneSumByItsSteps(messages[i]));
        }
    }
}

TEST(ChecksumRules, YamahaLengthThatDisagreesIsBadWithReason) {
    Bytes truncated = Dx7Voice;
    // Takes ten data bytes out of the middle. The count still says 155 where 145 are left.
    truncated.erase(truncated.begin() + 50, truncated.begin() + 60); // still ends in cs F7
    Bytes padded = XgDump;
    // A zero byte adds nothing to a sum, so only the length can give this one away. It also shows
    // that an address dump whose length does not fit is reported under YamahaBulk.
    padded.insert(padded.begin() + 12, 0x00);
    // The third message has no room even for the count.
    for (const Bytes& m : {truncated, padded, bytes({0xF0, 0x43, 0x00, 0x09, 0xF7})}) {
        const Listed listed = listBytes(m);
        ASSERT_EQ(listed.messages.size(), 1u);
        const Checksum& c = listed.messages[0].checksum;
        EXPECT_EQ(c.rule, ChecksumRule::YamahaBulk);
        EXPECT_EQ(c.verdict, ChecksumVerdict::Bad);
        ASSERT_NE(c.reason, nullptr);
        // The wording is written out here and not taken from the rules constant, so changing the
        // text that users see needs a change in this test.
        EXPECT_STREQ(c.reason, "length disagrees with the byte count");
        // A single bad check sum is enough for the whole file to count as damaged, although the
        // framing is faultless.
        EXPECT_EQ(listed.totals.verdict(), FileVerdict::Damaged);
    }
}

TEST(ChecksumRules, SdsPacketOfAnotherLengthIsBad) {
    Bytes shortPacket = Sds;
    // Leaves 126 bytes where a packet has 127. The layout is fixed, so the length alone makes it
    // bad.
    shortPacket.erase(shortPacket.begin() + 10);
    const Listed listed = listBytes(shortPacket);
    ASSERT_EQ(listed.messages.size(), 1u);
    EXPECT_EQ(listed.messages[0].checksum.rule, ChecksumRule::Sds);
    EXPECT_EQ(listed.messages[0].checksum.verdict, ChecksumVerdict::Bad);
}

// Only a complete message is checked: the same dump cut short has no rule.
TEST(ChecksumRules, IncompleteMessagesGetNone) {
    // open has lost its F7 and runs to the end of the data; interrupted is the same with a note-on
    // status byte after it. In both, the last byte of the message is still a correct check sum, so
    // a rule run on it would wrongly give a verdict.
    Bytes open = Dx7Voice;
    open.pop_back();
    Bytes interrupted = open;
    interrupted.push_back(0x90);
    for (const Bytes& m : {open, interrupted}) {
        const Listed listed = listBytes(m);
        ASSERT_EQ(listed.messages.size(), 1u);
        EXPECT_EQ(listed.messages[0].checksum.rule, ChecksumRule::None);
        EXPECT_EQ(listed.messages[0].checksum.verdict, ChecksumVerdict::None);
    }
}

// Runs whole messages through the catalogue and checks how the bytes after the F0 are divided into
// maker, device and model, and which names are found for them.
TEST(Makers, NamesDeviceAndModel) {
    struct Case {
        Bytes message;
        // The maker's ID as hex text: one byte, or three when the first is 00. It is empty when
        // the message ends before the ID is complete, as in F0 00 20 F7.
        std::string id;
        const char* maker;
        // -1 where the message gives none. Depending on the maker it is the whole byte (10 is 16)
        // or the low half of one: 12 gives 2 and 30 gives 0.
        int device;
        std::string model;
        const char* modelName;
    };
    // Turns the counted bytes into text such as 00 00 00 0E. Only size bytes are read, and a size
    // of zero gives an empty string, which is how a missing model is written in the table.
    const auto hex = [](const ShortBytes& b) {
        std::string text;
        for (int i = 0; i < b.size; ++i) {
            // Room for a blank, two digits and the terminator, the longest that the format below
            // can write.
            char part[4];
            std::snprintf(part, sizeof part, i ? " %02X" : "%02X", b.bytes[i]);
            text += part;
        }
        return text;
    };
    // For the universal IDs 7E and 7F the name comes from the sub-IDs after the device: 09 01 is
    // named in full, while 55, which has no entry, falls back to the general name. An unknown
    // maker keeps its ID but has a null name.
    const Case cases[] = {
        {Dx7Voice, "43", "Yamaha", 0, "00", nullptr},
        {Electone, "43", "Yamaha", -1, "72", "Electone HS Series"},
        {bytes({0xF0, 0x43, 0x12, 0x0B, 0x01, 0xF7}), "43", "Yamaha", 2, "0B", "HX-1"},
        {RolandDt1, "41", "Roland", 0x10, "6A", nullptr},
        {RolandJdXi, "41", "Roland", 0x10, "00 00 00 0E", nullptr},
        {bytes({0xF0, 0x42, 0x30, 0x19, 0x40, 0xF7}), "42", "Korg", 0, "19", nullptr},
        {bytes({0xF0, 0x00, 0x20, 0x33, 0x01, 0x00, 0xF7}), "00 20 33", "Access", -1, "", nullptr},
        {bytes({0xF0, 0x00, 0x20, 0x29, 0x01, 0xF7}), "00 20 29", "Focusrite/Novation", -1, "",
         nullptr},
        {bytes({0xF0, 0x00, 0x20, 0x32, 0x01, 0xF7}), "00 20 32", "Behringer", -1, "", nullptr},
        {bytes({0xF0, 0x00, 0x20, 0x3C, 0x01, 0xF7}), "00 20 3C", "Elektron", -1, "", nullptr},
        {bytes({0xF0, 0x00, 0x20, 0x6B, 0x01, 0xF7}), "00 20 6B", "Arturia", -1, "", nullptr},
        {bytes({0xF0, 0x00, 0x00, 0x0E, 0x01, 0xF7}), "00 00 0E", "Alesis", -1, "", nullptr},
        {bytes({0xF0, 0x3E, 0x13, 0x00, 0xF7}), "3E", "Waldorf", -1, "", nullptr},
        {bytes({0xF0, 0x7D, 0x01, 0xF7}), "7D", "Non-commercial", -1, "", nullptr},
        {bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), "7E", "Universal Non-Real Time: GM System On",
         0x7F, "", nullptr},
        {bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), "7E",
         "Universal Non-Real Time: Identity Request", 0x7F, "", nullptr},
        {bytes({0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0xF7}), "7E",
         "Universal Non-Real Time: Identity Reply", 0x10, "", nullptr},
        {bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0xF7}), "7F",
         "Universal Real Time: MIDI Time Code Full Message", 0x7F, "", nullptr},
        {bytes({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}), "7F",
         "Universal Real Time: Master Volume", 0x7F, "", nullptr},
        {bytes({0xF0, 0x7E, 0x7F, 0x55, 0xF7}), "7E", "Universal Non-Real Time", 0x7F, "", nullptr},
        {bytes({0xF0, 0x00, 0x7F, 0x7E, 0xF7}), "00 7F 7E", nullptr, -1, "", nullptr},
        {bytes({0xF0, 0x74, 0x01, 0xF7}), "74", nullptr, -1, "", nullptr},
        {bytes({0xF0, 0xF7}), "", nullptr, -1, "", nullptr},
        {bytes({0xF0, 0x00, 0x20, 0xF7}), "", nullptr, -1, "", nullptr},
    };
    for (const Case& c : cases) {
        const Listed listed = listBytes(c.message);
        ASSERT_EQ(listed.messages.size(), 1u);
        const Message& m = listed.messages[0];
        // The null test is needed because appending a null pointer to a std::string is undefined.
        SCOPED_TRACE(c.id + " " + (c.maker ? c.maker : "(unknown)"));
        EXPECT_EQ(hex(m.maker), c.id);
        // EXPECT_STREQ takes two null pointers as equal, so rows without a name need no branch of
        // their own.
        EXPECT_STREQ(m.makerName, c.maker);
        EXPECT_EQ(m.device, c.device);
        EXPECT_EQ(hex(m.model), c.model);
        EXPECT_STREQ(m.modelName, c.modelName);
    }
}

// Framing: where each message lies, how it ends, and the file's counts.
struct FramingCase {
    const char* what;
    Bytes file;
    // In order: offset of the F0, length, how the message ended, and the real-time bytes inside
    // it. The length counts the F7 and those real-time bytes, but not the status byte that broke a
    // message off.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, Framing, std::uint64_t>> messages;
    // F7 bytes met while no message is open. They are also counted in bytesOutside.
    std::uint64_t strayF7;
    // Bytes that belong to no message. Together with the lengths of the messages they add up to
    // the size of the file.
    std::uint64_t bytesOutside;
    FileVerdict verdict;
};

// As for RuleCase, this prints the row's label and must stay beside its type to be found.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.what;
}

class Framings : public testing::TestWithParam<FramingCase> {};

// Compares the listing of a raw byte stream with the row: first each message, then the counts for
// the file as a whole.
TEST_P(Framings, MessagesCountsAndVerdict) {
    const FramingCase& c = GetParam();
    const Listed listed = listBytes(c.file);
    ASSERT_EQ(listed.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        // The names follow the order of the tuple in FramingCase. A change there compiles here
        // without complaint if the types still match, as offset, length and real-time count are
        // all 64-bit numbers.
        const auto& [offset, length, status, realtime] = c.messages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(listed.messages[i].offset, offset);
        EXPECT_EQ(listed.messages[i].length, length);
        EXPECT_EQ(listed.messages[i].status, status);
        EXPECT_EQ(listed.messages[i].realtimeInside, realtime);
    }
    EXPECT_EQ(listed.totals.strayF7, c.strayF7);
    EXPECT_EQ(listed.totals.bytesOutside, c.bytesOutside);
    EXPECT_EQ(name(listed.totals.verdict()), std::string(name(c.verdict)));
    // Unfinished messages are counted too, not only those with an F7.
    EXPECT_EQ(listed.totals.messages, c.messages.size());
}

using F = Framing;
// In F0 01 90 40 7F F7 the 90 ends the message after two bytes. It and the three bytes after it
// lie outside, which makes four, and the last of them is also a stray F7. Damaged is for a message
// open at the end of the data and for a bad check sum; a message broken off by other bytes, stray
// bytes and a file without messages are Irregular.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Framings,
    testing::Values(
        FramingCase{"two complete messages",
                    join({RolandDt1, Electone}),
                    {{0, 12, F::Complete, 0}, {12, 16, F::Complete, 0}},
                    0,
                    0,
                    FileVerdict::Ok},
        FramingCase{"unterminated at the end",
                    bytes({0xF0, 0x01, 0xF7, 0xF0, 0x43, 0x10}),
                    {{0, 3, F::Complete, 0}, {3, 3, F::Unterminated, 0}},
                    0,
                    0,
                    FileVerdict::Damaged},
        FramingCase{"F0 inside",
                    bytes({0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7}),
                    {{0, 3, F::Unterminated, 0}, {3, 3, F::Complete, 0}},
                    0,
                    0,
                    FileVerdict::Irregular},
        FramingCase{"status byte inside",
                    bytes({0xF0, 0x01, 0x90, 0x40, 0x7F, 0xF7}),
                    {{0, 2, F::Interrupted, 0}},
                    1,
                    4,
                    FileVerdict::Irregular},
        FramingCase{"system common byte inside",
                    bytes({0xF0, 0x01, 0xF2, 0x00, 0xF0, 0x02, 0xF7}),
                    {{0, 2, F::Interrupted, 0}, {4, 3, F::Complete, 0}},
                    0,
                    2,
                    FileVerdict::Irregular},
        FramingCase{"real-time bytes inside",
                    bytes({0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7}),
                    {{0, 6, F::Complete, 2}},
                    0,
                    0,
                    FileVerdict::Ok},
        FramingCase{"real-time bytes outside",
                    bytes({0xF8, 0xF0, 0x01, 0xF7}),
                    {{1, 3, F::Complete, 0}},
                    0,
                    1,
                    FileVerdict::Irregular},
        FramingCase{"stray F7",
                    bytes({0xF7, 0xF0, 0x01, 0xF7, 0xF7}),
                    {{1, 3, F::Complete, 0}},
                    2,
                    2,
                    FileVerdict::Irregular},
        FramingCase{"F0 as the last byte",
                    bytes({0x00, 0xF0}),
                    {{1, 1, F::Unterminated, 0}},
                    0,
                    1,
                    FileVerdict::Damaged},
        FramingCase{"F0 F7", bytes({0xF0, 0xF7}), {{0, 2, F::Complete, 0}}, 0, 0, FileVerdict::Ok},
        FramingCase{"a header before the messages",
                    join({bytes({'H', 'D', 'R', 0x00}), Dx7Voice}),
                    {{4, Dx7Voice.size(), F::Complete, 0}},
                    0,
                    4,
                    FileVerdict::Irregular},
        FramingCase{"no message", bytes({0x01, 0x02}), {}, 0, 2, FileVerdict::Irregular},
        FramingCase{"empty file", Bytes{}, {}, 0, 0, FileVerdict::Irregular},
        FramingCase{"bad check sum",
                    withByte(RolandDt1, 10, 0x00),
                    {{0, 12, F::Complete, 0}},
                    0,
                    0,
                    FileVerdict::Damaged}));

// The check sum leaves the real-time bytes out, as the receiver does.
TEST(Framing, RealTimeBytesAreNotContent) {
    // The later offset is filled first, so the second insertion does not shift the place of the
    // first. One clock byte lands inside the summed address and the other between maker and
    // device.
    Bytes clocked = RolandDt1;
    clocked.insert(clocked.begin() + 6, 0xF8);
    clocked.insert(clocked.begin() + 2, 0xFA);
    const Listed listed = listBytes(clocked, false, true);
    ASSERT_EQ(listed.messages.size(), 1u);
    const Message& m = listed.messages[0];
    // The length is the stretch in the file, 14 bytes with the two inserted ones. The content
    // length further down is 11: the original 12 less the F7.
    EXPECT_EQ(m.length, clocked.size());
    EXPECT_EQ(m.realtimeInside, 2u);
    EXPECT_EQ(m.contentLength, RolandDt1.size() - 1);
    EXPECT_EQ(listed.contents[0], Bytes(RolandDt1.begin(), RolandDt1.end() - 1));
    EXPECT_EQ(m.checksum.verdict, ChecksumVerdict::Good);
    EXPECT_STREQ(m.makerName, "Roland");
}

// A message is handed to a visitor that keeps content whole where it lies
// in one stretch of the reading and in pieces where it crosses one; either
// way the content is its bytes without the F7, and the record is the one a
// visitor without content gets.
TEST(Framing, KeptContentIsTheMessageWholeOrInPieces) {
    // Builds one stream and reads it twice, without and with content, so that any difference comes
    // from handing over the content.
    Bytes file;
    std::vector<Bytes> messages;
    // Runs on across all messages, so two of them do not hold the same data and content given to
    // the wrong message would show.
    std::size_t seed = 1;
    // The length leaves out the F7: five bytes of header, length - 6 of data and one byte for the
    // check sum. The message itself is one longer, and 6 is the smallest that works, with no data
    // at all.
    for (const std::size_t length : {6, 15, 16, 17, 18, 300, 9000, 20000, 7, 40000, 16}) {
        Bytes data(length - 6);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(seed++ * 29 % 128);
        // The check-sum byte is a fixed 00 and may well be wrong. That does no harm, as only the
        // agreement of the two readings is tested.
        Bytes m = join({bytes({0xF0, 0x41, 0x10, 0x42, 0x12}), data, bytes({0x00, 0xF7})});
        messages.push_back(m);
        // Three data bytes ahead of each message keep the messages apart, so content that started
        // too early would contain them.
        file = join({file, bytes({0x00, 0x01, 0x02}), m});
    }
    const Listed plain = listBytes(file);
    const Listed kept = listBytes(file, false, true);
    ASSERT_EQ(kept.messages.size(), messages.size());
    ASSERT_EQ(plain.messages.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("message of " + std::to_string(messages[i].size()) + " bytes");
        // The content begins with the F0 and stops before the F7.
        EXPECT_EQ(kept.contents[i], Bytes(messages[i].begin(), messages[i].end() - 1));
        const Message& a = plain.messages[i];
        const Message& b = kept.messages[i];
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.contentLength, b.contentLength);
        EXPECT_TRUE(std::equal(a.head, a.head + Message::HeadSize, b.head));
        EXPECT_EQ(a.checksum.rule, b.checksum.rule);
        EXPECT_EQ(a.checksum.stored, b.checksum.stored);
        EXPECT_EQ(a.checksum.expected, b.checksum.expected);
        EXPECT_EQ(a.device, b.device);
    }
}

// Checks rules that hold for any input, so no expected listing is needed: what the catalogue
// counts must agree with a simple count of the bytes.
TEST(Framing, CountsAgreeWithTheByteTalliesOnRandomBytes) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Bytes data(random() % 3000);
        for (std::uint8_t& b : data) {
            const unsigned r = random() % 16;
            // One byte in 16 is an F0, one an F7 and one any byte from 80 up, which can again be
            // either of those. The rest are data bytes, so messages are short and broken in many
            // ways.
            b = r == 0   ? 0xF0
                : r == 1 ? 0xF7
                : r == 2 ? static_cast<std::uint8_t>(0x80 + random() % 128)
                         : static_cast<std::uint8_t>(random() % 128);
        }
        const Listed listed = listBytes(data);
        const auto f0 = static_cast<std::uint64_t>(std::count(data.begin(), data.end(), 0xF0));
        const auto f7 = static_cast<std::uint64_t>(std::count(data.begin(), data.end(), 0xF7));
        // An F0 opens a message even inside another one, which it ends. So there are as many
        // messages as F0 bytes.
        EXPECT_EQ(listed.totals.messages, f0);
        // An F7 either completes the open message or finds none open, and is counted once in
        // either case.
        EXPECT_EQ(listed.totals.complete + listed.totals.strayF7, f7);
        std::uint64_t spanned = 0;
        for (const Message& m : listed.messages)
            spanned += m.length;
        // The messages do not overlap and leave no gap uncounted: each byte is in one message or
        // outside all of them.
        EXPECT_EQ(spanned + listed.totals.bytesOutside, data.size());
        // The three verdicts share out the messages, those without an F7 being counted under none.
        EXPECT_EQ(listed.totals.checksumGood + listed.totals.checksumBad +
                      listed.totals.checksumNone,
                  listed.totals.messages);
    }
}

// The messages read from a file are those read from the same bytes in memory.
void expectSameMessages(const std::vector<Message>& fromFile,
                        const std::vector<Message>& inMemory) {
    // Ends only this helper and not the test that called it. It must come first, because the loop
    // indexes both lists by the size of one.
    ASSERT_EQ(fromFile.size(), inMemory.size());
    for (std::size_t i = 0; i < inMemory.size(); ++i) {
        const Message& a = fromFile[i];
        const Message& b = inMemory[i];
        ASSERT_EQ(a.offset, b.offset);
        ASSERT_EQ(a.length, b.length);
        // The offset is added to the message since the index alone would be hard to trace back in
        // a stream of thousands.
        ASSERT_EQ(a.track, b.track) << "message at " << a.offset;
        ASSERT_EQ(a.tick, b.tick) << "message at " << a.offset;
        ASSERT_EQ(a.checksum.verdict, b.checksum.verdict) << "message at " << a.offset;
        ASSERT_EQ(a.checksum.expected, b.checksum.expected);
    }
}

// A file read in windows gives what the same bytes in memory give, with
// messages, pairs of the escape rule and real-time bytes across the windows'
// edges.
TEST(Framing, FileReadInWindowsEqualsBytesInMemory) {
    // The stream is random but repeatable, made up of whole messages that are correct in
    // themselves; the varying lengths shift them against the edges of the windows.
    std::mt19937 random(3);
    Bytes data;
    // More than a million bytes, several times the reading window of 256 * 1024 that the tests
    // further down work with, so edges fall at unrelated places in the messages.
    while (data.size() < 1'200'000) {
        switch (random() % 5) {
        case 0:
            data.insert(data.end(), Dx7Voice.begin(), Dx7Voice.end());
            break;
        case 1:
            data.insert(data.end(), Electone.begin(), Electone.end());
            break;
        case 2: {
            // Between 0 and 8999 bytes of data, so some of these messages are little more than a
            // header.
            const Bytes big = yamahaAddress(0x4C, {0x02, 0x01, 0x00}, counting(random() % 9000));
            data.insert(data.end(), big.begin(), big.end());
            break;
        }
        case 3:
            // A clock byte between two messages. It lies outside both and is what makes
            // bytesOutside differ from zero.
            data.push_back(0xF8);
            break;
        default:
            data.insert(data.end(), Sds.begin(), Sds.end());
        }
    }
    TempDir dir;
    const std::string path = dir.write("capture.syx", data);
    KeepingVisitor fromFile;
    const Totals totals = catalogFile(path, fromFile);
    const Listed inMemory = listBytes(data);
    expectSameMessages(fromFile.listed.messages, inMemory.messages);
    // Holds because the four kinds of message put in are all correct. A byte lost or read twice at
    // an edge would spoil a sum.
    EXPECT_EQ(totals.checksumBad, 0u);
    EXPECT_EQ(totals.size, data.size());
    EXPECT_EQ(totals.bytesOutside, inMemory.totals.bytesOutside);
}

TEST(Reading, UnreadableFileIsAnError) {
    KeepingVisitor visitor;
    // The error comes back in the totals and not as an exception: readFailed is set and the text
    // is filled in.
    const Totals totals = catalogFile("/nonexistent/file.syx", visitor);
    EXPECT_TRUE(totals.readFailed);
    EXPECT_EQ(totals.verdict(), FileVerdict::Error);
    EXPECT_FALSE(totals.error.empty());
    TempDir dir;
    // A directory exists and may even open, but cannot be read as a file. It has to end in the
    // same verdict.
    EXPECT_EQ(catalogFile(dir.path().string(), visitor).verdict(), FileVerdict::Error);
}

// Standard MIDI Files.

Bytes track(std::initializer_list<Bytes> events) {
    // Adds the chunk header and nothing else. The events must bring their own delta times and,
    // where wanted, EndOfTrack; many tests leave that out to make a damaged track.
    return chunk("MTrk", join(events));
}
// A whole event: delta time 0 and the meta event FF 2F with length 0.
const Bytes EndOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

TEST(MidiFile, SysexEventsWithTrackTickAndRunningStatus) {
    // Has no F0 of its own, because in a MIDI file the F0 is the event's status byte and the
    // length after it counts only what follows.
    const Bytes gmOn = bytes({0x7E, 0x7F, 0x09, 0x01, 0xF7});
    const Bytes file = join({
        smfHeader(2),
        track({
            bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), // tempo
            bytes({0x00, 0xF0}),
            vlq(static_cast<std::uint32_t>(gmOn.size())),
            gmOn,
            EndOfTrack,
        }),
        track({
            bytes({0x10, 0x90, 0x3C, 0x40}), // note on
            bytes({0x10, 0x3E, 0x40}),       // running status
            bytes({0x81, 0x70, 0xF0}),
            vlq(static_cast<std::uint32_t>(XgDump.size() - 1)),
            Bytes(XgDump.begin() + 1, XgDump.end()),
            bytes({0x05, 0x40, 0x00}), // running status after a sysex event
            bytes({0x00, 0xFF, 0x01, 0x02, 'h', 'i'}),
            bytes({0x05, 0x3C, 0x00}), // and after a meta event
            EndOfTrack,
        }),
    });
    const Listed listed = listBytes(file);
    EXPECT_EQ(listed.container, Container::Smf);
    ASSERT_EQ(listed.messages.size(), 2u);
    const Message& first = listed.messages[0];
    EXPECT_EQ(first.track, 0u);
    EXPECT_EQ(first.tick, 0u);
    // The offset is that of the F0 in the file: 14 bytes of header, 8 of chunk header, 7 of tempo
    // event and one delta byte put it at 30.
    EXPECT_EQ(first.offset, 14u + 8 + 7 + 1);
    // F0 and the five bytes after it. The length number between them in the file is not part of
    // the message.
    EXPECT_EQ(first.length, 6u);
    EXPECT_STREQ(first.makerName, "Universal Non-Real Time: GM System On");
    const Message& second = listed.messages[1];
    EXPECT_EQ(second.track, 1u);
    // Delta times add up within the track: 10 + 10, then 81 70, which is 1 * 128 + 70 = F0, making
    // 110. The second track starts again from 0.
    EXPECT_EQ(second.tick, 0x10u + 0x10 + 0xF0);
    EXPECT_EQ(second.length, XgDump.size());
    EXPECT_EQ(second.checksum.rule, ChecksumRule::YamahaAddress);
    EXPECT_EQ(second.checksum.verdict, ChecksumVerdict::Good);
    // Notes, meta events and chunk headers are accounted for by the file's structure and are not
    // counted as outside bytes.
    EXPECT_EQ(listed.totals.bytesOutside, 0u);
    EXPECT_EQ(listed.totals.verdict(), FileVerdict::Ok);
    EXPECT_TRUE(listed.totals.error.empty());
}

// An F0 in a delta time or a note's data opens nothing in a MIDI file; read
// raw, the same bytes do.
// A visitor that never reads check sums is spared them, and gets every
// message and count else as one that does: the messages of every rule,
// good and bad, whole or in pieces, and broken framing around them.
TEST(ChecksumRules, VisitorWithoutChecksumsGetsAllElse) {
    // Local to the test, as only this test needs a visitor that turns the check sums down.
    // Everything else is inherited, so both listings are collected in the same way.
    class WithoutChecksums : public KeepingVisitor {
    public:
        using KeepingVisitor::KeepingVisitor;
        // The one answer that differs from the visitor behind listBytes.
        bool wantsChecksums() const override { return false; }
    };
    Bytes stream;
    // All rows end to end. They are complete messages, so none runs into the next.
    for (const RuleCase& c : RuleCases)
        stream.insert(stream.end(), c.message.begin(), c.message.end());
    Bytes open = Dx7Voice;
    open.pop_back();
    // The open dump is ended by the F0 after it, 11 F7 lies between messages as a stray end, and
    // the short message is broken off by the 90 with a clock byte inside it.
    const Bytes brokenFraming = join({open, RolandDt1, bytes({0x11, 0xF7}), XgDump,
                                      bytes({0xF0, 0x43, 0x10, 0xF8, 0x4C, 0x90}), Electone});
    const Bytes file =
        join({smfHeader(1),
              track({bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(XgDump.size() - 1)),
                     Bytes(XgDump.begin() + 1, XgDump.end()), EndOfTrack})});
    for (const Bytes& data : {stream, brokenFraming, file}) {
        for (const bool keepContent : {false, true}) {
            const Listed with = listBytes(data, false, keepContent);
            WithoutChecksums visitor(keepContent);
            catalogBytes(data.data(), data.size(), visitor, Options{});
            const Listed& without = visitor.listed;
            ASSERT_EQ(without.messages.size(), with.messages.size());
            // Makes sure that the reading used for comparison did judge something. Otherwise the
            // test would pass without showing a thing.
            EXPECT_GT(with.totals.checksumGood + with.totals.checksumBad, 0u);
            // Skipped check sums are counted as none, so the three counts still add up to the
            // number of messages.
            EXPECT_EQ(without.totals.checksumNone, without.totals.messages);
            for (std::size_t i = 0; i < with.messages.size(); ++i) {
                const Message& a = with.messages[i];
                const Message& b = without.messages[i];
                EXPECT_EQ(b.checksum.verdict, ChecksumVerdict::None);
                EXPECT_EQ(b.checksum.rule, ChecksumRule::None);
                // std::tie compares the fields in one expression without copying them. Kind and
                // order have to be the same on both sides.
                EXPECT_EQ(std::tie(a.offset, a.length, a.status, a.contentLength, a.device),
                          std::tie(b.offset, b.length, b.status, b.contentLength, b.device));
                EXPECT_TRUE(std::equal(a.head, a.head + Message::HeadSize, b.head));
                EXPECT_EQ(a.maker.size, b.maker.size);
                EXPECT_EQ(a.model.size, b.model.size);
                EXPECT_EQ(without.contents[i], with.contents[i]);
            }
            // Returns references to the members of t. That is sound here because both Totals
            // outlive the comparison below.
            const auto framing = [](const Totals& t) {
                return std::tie(t.messages, t.complete, t.unterminated, t.interrupted, t.strayF7,
                                t.bytesOutside);
            };
            EXPECT_EQ(framing(without.totals), framing(with.totals));
        }
    }
}

TEST(MidiFile, F0InsideEventsIsNoMessageButRawReadingSeesIt) {
    // The delta time is 83 F0 00, in which F0 is the middle byte: 3 * 16384 + 70 * 128, the 70
    // being hexadecimal. A reader that looked for F0 instead of following the events would open a
    // message here.
    const Bytes file =
        join({smfHeader(1), track({bytes({0x83, 0xF0, 0x00, 0x90, 0x3C, 0x40}), EndOfTrack})});
    EXPECT_TRUE(listBytes(file).messages.empty());
    const Listed raw = listBytes(file, true);
    EXPECT_EQ(raw.container, Container::Raw);
    ASSERT_EQ(raw.messages.size(), 1u);
    // Read raw, the F0 takes the 00 with it and is then broken off by the 90.
    EXPECT_EQ(raw.messages[0].status, Framing::Interrupted);
}

TEST(MidiFile, F7PacketsJoinIntoOneMessage) {
    // Cut at offsets 60 and 120 of 163 bytes. The first part leaves the F0 out, as that is the
    // event's status byte, so the parts are 59, 60 and 43 bytes, together 162.
    const Bytes dump = Dx7Voice;
    const Bytes part1(dump.begin() + 1, dump.begin() + 60);
    const Bytes part2(dump.begin() + 60, dump.begin() + 120);
    const Bytes part3(dump.begin() + 120, dump.end());
    const Bytes file = join({
        smfHeader(1),
        track({
            bytes({0x00, 0xF0}),
            vlq(static_cast<std::uint32_t>(part1.size())),
            part1,
            bytes({0x20, 0xF7}),
            vlq(static_cast<std::uint32_t>(part2.size())),
            part2,
            bytes({0x00, 0x90, 0x3C, 0x40}), // a note between packets
            bytes({0x20, 0xF7}),
            vlq(static_cast<std::uint32_t>(part3.size())),
            part3,
            bytes({0x00, 0xF7, 0x02, 0xF3, 0x01}),             // an escape: song select, not sysex
            bytes({0x00, 0xF7, 0x04, 0xF0, 0x7D, 0x01, 0xF7}), // an escape that is a sysex
            EndOfTrack,
        }),
    });
    const Listed listed = listBytes(file, false, true);
    ASSERT_EQ(listed.messages.size(), 2u);
    // The content reads as if the dump had never been split: delta times, packet lengths and the
    // note in between are gone.
    EXPECT_EQ(listed.contents[0], Bytes(dump.begin(), dump.end() - 1));
    // Counts the message's own bytes and not the distance in the file from its first packet to its
    // last.
    EXPECT_EQ(listed.messages[0].length, dump.size());
    EXPECT_EQ(listed.messages[0].status, Framing::Complete);
    EXPECT_EQ(listed.messages[0].checksum.verdict, ChecksumVerdict::Good);
    // A joined message has the time of its first packet, not of the one that completes it.
    EXPECT_EQ(listed.messages[0].tick, 0u);
    EXPECT_STREQ(listed.messages[1].makerName, "Non-commercial");
    // The two deltas of 20 before the later packets add up; the escapes themselves come at delta
    // 0.
    EXPECT_EQ(listed.messages[1].tick, 0x40u);
    // One stray F7 is counted and the verdict is Ok all the same. In a raw stream a stray F7 makes
    // the file Irregular.
    EXPECT_EQ(listed.totals.strayF7, 1u);
    EXPECT_EQ(listed.totals.verdict(), FileVerdict::Ok);
}

// The event says three bytes and has three, but none of them is an F7 and no packet follows. The
// message ends with the track, at F0 plus 3 = 4 bytes, and the file is Irregular, whereas a raw
// stream that ends in an open message is Damaged.
TEST(MidiFile, UnfinishedPacketAtTrackEndIsUnterminated) {
    const Bytes file =
        join({smfHeader(1), track({bytes({0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C}), EndOfTrack})});
    const Listed listed = listBytes(file);
    ASSERT_EQ(listed.messages.size(), 1u);
    EXPECT_EQ(listed.messages[0].status, Framing::Unterminated);
    EXPECT_EQ(listed.messages[0].length, 4u);
    EXPECT_EQ(listed.totals.verdict(), FileVerdict::Irregular);
}

// Damaged files are listed as far as they can be read, with where and why
// the reading stopped.
TEST(MidiFile, DamagedFilesListWhatCanBeRead) {
    // A whole event of eight bytes. Put first in the track, it shows that what was read before the
    // damage is kept, and it makes the offset after it 14 + 8 + 8 = 30.
    const Bytes good = bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    Bytes pastEnd = join({smfHeader(1), track({good, bytes({0x00, 0xF0, 0x10, 0x43, 0x10})})});
    pastEnd.resize(pastEnd.size()); // the chunk claims what is there
    // Offset 21 is the lowest byte of the track's length. It becomes 40, that is 64, where 13
    // bytes of events follow.
    pastEnd[14 + 7] = 0x40;         // then its length is made far too long
    struct Case {
        const char* what;
        Bytes file;
        std::size_t messages;
        // Only the beginning is compared, so a row can leave the offset out, as the first one
        // does.
        const char* error;
    };
    // The offsets are those of the thing complained about: the start of the event for a cut event
    // or a long number (30), but the data byte itself after its delta for a missing status (23).
    // In the first row the cut sysex event is still listed, which makes two messages.
    const Case cases[] = {
        {"chunk length past the end", pastEnd, 2, "truncated event"},
        {"number of five bytes",
         join({smfHeader(1),
               track({good, bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40})})}),
         1, "a variable-length number of more than four bytes at offset 30"},
        {"truncated event", join({smfHeader(1), track({good, bytes({0x00, 0x90, 0x3C})})}), 1,
         "truncated event at offset 30"},
        {"data byte without a status",
         join({smfHeader(1), track({bytes({0x00, 0x3C, 0x40}), good})}), 0,
         "a data byte with no running status at offset 23"},
        {"truncated chunk header", join({smfHeader(2), track({good}), bytes({'M', 'T', 'r'})}), 1,
         "truncated chunk header at offset 30"},
        {"header shorter than six bytes", join({chunk("MThd", {0x00, 0x00}), track({good})}), 0,
         "a header chunk shorter than 6 bytes at offset 0"},
        {"file of four bytes", bytes({'M', 'T', 'h', 'd'}), 0,
         "truncated chunk header at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listed listed = listBytes(c.file);
        EXPECT_EQ(listed.container, Container::Smf);
        EXPECT_EQ(listed.messages.size(), c.messages);
        // substr shortens the actual text to the length of the expected one. If the error is
        // shorter it stays whole and the comparison fails as it should.
        EXPECT_EQ(listed.totals.error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(listed.totals.verdict(), FileVerdict::Damaged);
    }
}

// The header's track count, events after End of Track, and the bytes of a
// sysex event framed as a byte stream frames them.
TEST(MidiFile, ReadToTheLetter) {
    // Deviations that do not stop the reading are put in the notes, and the error stays empty. The
    // tests here hold those two apart.
    const Bytes gmOn = bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    // Roland DT1 with a clock byte after the maker: device 10, model 6A.
    const Bytes clockInside = bytes(
        {0x00, 0xF0, 0x0C, 0x41, 0xF8, 0x10, 0x6A, 0x12, 0x01, 0x00, 0x00, 0x28, 0x06, 0x51, 0xF7});
    // The length says six, but the first F7 already ends the message after F0 43 10 F7. The 01 02
    // F7 left over are the three outside bytes in the last row.
    const Bytes f7Inside = bytes({0x00, 0xF0, 0x06, 0x43, 0x10, 0xF7, 0x01, 0x02, 0xF7});
    const Bytes oneTrack = track({gmOn, EndOfTrack});
    struct Case {
        const char* what;
        Bytes file;
        std::size_t messages;
        FileVerdict verdict;
        // Compared in full, so the exact wording is fixed here, including the form used for a
        // single track.
        const char* notes;
        // Has a default so that only the one row with bytes left over needs to give a number.
        std::uint64_t bytesOutside = 0;
    };
    // Too few tracks is Damaged, as something is missing; too many is only Irregular, as
    // everything could be read. The unknown chunk holds an F0, which must not be taken for a
    // message, and messages after End of Track are still listed.
    const Case cases[] = {
        {"fewer tracks than declared", join({smfHeader(3), oneTrack}), 1, FileVerdict::Damaged,
         "1 of 3 tracks"},
        {"more tracks than declared", join({smfHeader(1), oneTrack, oneTrack}), 2,
         FileVerdict::Irregular, "2 tracks, 1 declared"},
        {"no track declared", join({smfHeader(0), oneTrack}), 1, FileVerdict::Irregular,
         "1 tracks, 0 declared"},
        {"unknown chunks skipped", join({smfHeader(1), chunk("XFIH", {0xF0, 0x01}), oneTrack}), 1,
         FileVerdict::Ok, ""},
        {"events after End of Track", join({smfHeader(1), track({EndOfTrack, gmOn, gmOn})}), 2,
         FileVerdict::Irregular, "2 events after End of Track in track 0"},
        {"real-time byte inside", join({smfHeader(1), track({clockInside, EndOfTrack})}), 1,
         FileVerdict::Ok, ""},
        {"F7 inside an F0 event", join({smfHeader(1), track({f7Inside, gmOn, EndOfTrack})}), 2,
         FileVerdict::Irregular, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listed listed = listBytes(c.file);
        EXPECT_EQ(listed.messages.size(), c.messages);
        EXPECT_EQ(listed.totals.verdict(), c.verdict);
        EXPECT_EQ(listed.totals.notes, c.notes);
        EXPECT_EQ(listed.totals.bytesOutside, c.bytesOutside);
        EXPECT_TRUE(listed.totals.error.empty()) << listed.totals.error;
    }
    // The clock byte is skipped and counted, as read raw: Roland, device 16,
    // a good check sum, and the byte within the length.
    const Listed clock = listBytes(join({smfHeader(1), track({clockInside, EndOfTrack})}));
    // The same bytes as a raw stream: delta, F0 and length are dropped from the front and a plain
    // F0 is put there instead.
    const Listed clockRaw =
        listBytes(join({bytes({0xF0}), Bytes(clockInside.begin() + 3, clockInside.end())}));
    // Both ways of reading must agree, so one set of checks serves for both.
    for (const Listed* listed : {&clock, &clockRaw}) {
        const Message& m = listed->messages.at(0);
        EXPECT_EQ(m.realtimeInside, 1u);
        // The clock byte lies between maker and device. Were it not skipped, the device would be
        // read from the wrong byte.
        EXPECT_EQ(m.device, 16);
        EXPECT_EQ(m.length, 13u);
        EXPECT_EQ(m.checksum.verdict, ChecksumVerdict::Good);
    }
    // The F7 ends the message; the message after it stands on its own.
    const Listed cut = listBytes(join({smfHeader(1), track({f7Inside, gmOn, EndOfTrack})}));
    // The message is complete in spite of the event going on. Its four bytes are all before the
    // leftover ones.
    EXPECT_EQ(cut.messages[0].status, Framing::Complete);
    EXPECT_EQ(cut.messages[0].length, 4u);
    EXPECT_STREQ(cut.messages[1].makerName, "Universal Non-Real Time: GM System On");
}

// Status bytes that no track may hold stop the reading.
TEST(MidiFile, SystemStatusBytesInATrackAreDamage) {
    // F0, F7 and FF are left out of the list because they begin sysex and meta events, which a
    // track may hold.
    for (const std::uint8_t status : {0xF1, 0xF4, 0xF6, 0xF8, 0xFE}) {
        // Converted because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(status));
        const Listed listed =
            listBytes(join({smfHeader(1), track({bytes({0x00, status, 0x00}), EndOfTrack})}));
        EXPECT_EQ(listed.totals.verdict(), FileVerdict::Damaged);
        EXPECT_EQ(listed.totals.error.substr(0, 11), "status byte");
    }
}

// Channel events of every length: notes, running status, program changes
// (one data byte), deltas of one to four bytes. Ends with a note off.
Bytes channelEvents(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        // Keeps the key within the 00-7F of a data byte, whatever n is.
        const auto key = static_cast<std::uint8_t>(i & 0x7F);
        // The order matters, since two kinds carry no status byte: case 1 goes on with the 90 of
        // case 0, and case 3 with the C1 of case 2, which takes one data byte. The Note Ons all
        // have velocity 0, on which the tests for noteOn depend. Deltas are 1, 2, 4, 3 and 1 bytes
        // long; 83 00, for instance, is 384.
        switch (i % 5) {
        case 0:
            out.insert(out.end(), {0x00, 0x90, key, 0x00});
            break;
        case 1:
            out.insert(out.end(), {0x83, 0x00, key, 0x00}); // running status
            break;
        case 2:
            out.insert(out.end(), {0x81, 0x80, 0x80, 0x00, 0xC1, key});
            break;
        case 3:
            out.insert(out.end(), {0xFF, 0xFF, 0x7F, 0x05}); // running status, one data byte
            break;
        case 4:
            out.insert(out.end(), {0x10, 0x80, key, 0x40});
            break;
        }
    }
    return out;
}

// A track that begins with many channel events, then damage: the reading
// stops where the damage is, with its reason, whether the events before it
// were read in a run or one at a time.
TEST(MidiFile, DamageAfterManyChannelEvents) {
    // 41 events end on a case 0, so the running status at the damage is 90.
    const Bytes events = channelEvents(41);
    // Offset of the first byte after the events: file header, chunk header and the events
    // themselves.
    const std::size_t damageAt = 14 + 8 + events.size();
    struct Case {
        const char* what;
        Bytes after;
        const char* error;
        // Zero where the reason names the start of the event. The status byte row needs 1, as its
        // offset is that of the byte after the delta time.
        std::size_t at = 0; // the byte the reason names, counted from the damage
    };
    const Case cases[] = {
        {"number of five bytes", bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40, 0, 0}),
         "a variable-length number of more than four bytes"},
        {"system status byte", bytes({0x00, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
         "status byte F1 in a track", 1},
        {"event cut by the chunk's end", bytes({0x81, 0x00, 0x90, 0x3C}), "truncated event"},
        {"delta time cut by the chunk's end", bytes({0x81}), "truncated event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listed listed = listBytes(join({smfHeader(1), track({events, c.after})}));
        // The whole text is compared with its offset, so a reader that takes several events at
        // once must still report the exact place.
        EXPECT_EQ(listed.totals.error,
                  std::string(c.error) + " at offset " + std::to_string(damageAt + c.at));
        EXPECT_EQ(listed.totals.verdict(), FileVerdict::Damaged);
    }
    // Running status with none set before: after meta and sysex events only.
    const Bytes noRunning =
        join({smfHeader(1),
              track({bytes({0x00, 0xFF, 0x01, 0x00}),
                     bytes({0x00, 0x3C, 0x40, 0x00, 0x3D, 0x40, 0x00, 0x3E, 0x40, 0x00})})});
    // The meta event takes four bytes, from 22 to 25, and the delta is at 26, so the data byte
    // without a status is at 27.
    EXPECT_EQ(listBytes(noRunning).totals.error, "a data byte with no running status at offset 27");
}

// RIFF MIDI files: the MIDI file in the "data" chunk, offsets in the outer
// file, the chunks around it skipped.
TEST(MidiFile, RiffMidiFileIsReadAsTheMidiFileInside) {
    // The ten bytes counted by 0A include the F7. The sum 40 + 00 + 7F + 00 is BF, of which the
    // low seven bits are 3F, so 41 is the right check sum.
    const Bytes gsReset =
        bytes({0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    const Bytes midi = join({smfHeader(1), track({gsReset, EndOfTrack})});
    // RIFF sizes have the lowest byte first, the other way round from the chunk lengths of a MIDI
    // file. The casts cut each shifted value down to its low byte.
    const auto little = [](std::size_t n) {
        return bytes({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    };
    // A body of odd length is followed by a zero byte that the size field does not count. A reader
    // has to step over it to find the next chunk.
    const auto riffChunk = [&](const char* name, const Bytes& body) {
        Bytes out = join({Bytes(name, name + 4), little(body.size()), body});
        if (body.size() % 2)
            out.push_back(0);
        return out;
    };
    // The F0 43 in here would open a message if the chunk were searched instead of skipped.
    const Bytes info = riffChunk("LIST", bytes({'I', 'N', 'F', 'O', 0xF0, 0x43}));
    // The outer size counts the four letters of the form type as well as the chunks.
    const auto rmid = [&](const Bytes& chunks) {
        return join({Bytes{'R', 'I', 'F', 'F'}, little(chunks.size() + 4),
                     Bytes{'R', 'M', 'I', 'D'}, chunks});
    };
    struct Case {
        const char* what;
        Bytes file;
        // Where the inner MThd begins: 12 bytes of RIFF header and 8 of chunk header make 20, plus
        // the whole of a chunk placed before it.
        std::uint64_t midiAt;
    };
    const Case cases[] = {
        {"data first", rmid(join({riffChunk("data", midi), info})), 20},
        {"data after another chunk", rmid(join({info, riffChunk("data", midi)})), 20 + info.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        KeepingVisitor fromFile;
        catalogFile(dir.write("song.rmi", c.file), fromFile);
        // The same checks for memory and for the file. The list holds copies, so it does not
        // matter that listBytes returns a temporary.
        for (const Listed& listed : {listBytes(c.file), fromFile.listed}) {
            EXPECT_EQ(listed.container, Container::Rmid);
            ASSERT_EQ(listed.messages.size(), 1u);
            // Counted from the start of the outer file: on top of midiAt come the inner header,
            // the track's chunk header and one delta byte.
            EXPECT_EQ(listed.messages[0].offset, c.midiAt + 14 + 8 + 1);
            EXPECT_STREQ(listed.messages[0].makerName, "Roland");
            EXPECT_EQ(listed.messages[0].checksum.verdict, ChecksumVerdict::Good);
            EXPECT_EQ(listed.totals.verdict(), FileVerdict::Ok);
        }
    }
    // Read raw, or without a MIDI file in its data chunk, it is bytes.
    EXPECT_EQ(listBytes(cases[0].file, true).container, Container::Raw);
    // The wrapper is not enough for Container::Rmid. What is in the data chunk must itself begin
    // as a MIDI file.
    EXPECT_EQ(listBytes(rmid(riffChunk("data", bytes({0xF0, 0x7D, 0xF7})))).container,
              Container::Raw);
    // A data chunk cut short cuts the MIDI file inside.
    Bytes cut = cases[0].file;
    // Ends three bytes before the inner file does, after the delta time of End of Track. The sizes
    // in the headers still claim the whole.
    cut.resize(20 + midi.size() - 3);
    EXPECT_EQ(listBytes(cut).totals.verdict(), FileVerdict::Damaged);
}

TEST(MidiFile, RandomDamageNeverReadsOutOfBounds) {
    // Starts from a correct file of two tracks with a short and a long message, so damage can hit
    // headers, lengths, deltas and data.
    const Bytes file =
        join({smfHeader(2),
              track({bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                     bytes({0x00, 0x90, 0x3C, 0x40}), EndOfTrack}),
              track({bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(Dx7Voice.size() - 1)),
                     Bytes(Dx7Voice.begin() + 1, Dx7Voice.end()), EndOfTrack})});
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Keeps at least five bytes and leaves off at least one. The changes below start at offset
        // 4, so MThd stays and the bytes still go to the MIDI file reader; with five bytes or more
        // the remainder is never taken by zero.
        Bytes damaged(file.begin(), file.begin() + 5 + random() % (file.size() - 5));
        for (int i = 0; i < 3; ++i)
            damaged[4 + random() % (damaged.size() - 4)] = static_cast<std::uint8_t>(random());
        // A copy of exactly that size: a read past its end is caught by the sanitizers.
        const Listed listed = listBytes(damaged);
        // Only the bytes after an F7 inside a sysex event lie outside.
        EXPECT_LE(listed.totals.bytesOutside, damaged.size());
        // Leftover bytes are allowed, but they must show in the verdict.
        if (listed.totals.bytesOutside > 0) {
            EXPECT_NE(listed.totals.verdict(), FileVerdict::Ok);
        }
    }
}

// Embedded MIDI files and Electone ELS containers.

class EmbeddedVisitor : public KeepingVisitor {
public:
    // Called when an embedded file is finished. The order of the calls is the order in the data
    // here, and the tests index the list by it.
    void embeddedEnd(const EmbeddedFile& f) override { files.push_back(f); }
    // Collects the enclosing blocks separately, so a test can tell the block from the files found
    // in it.
    void container(const ContainerBlock& c) override { blocks.push_back(c); }
    std::vector<EmbeddedFile> files;
    std::vector<ContainerBlock> blocks;
};

// Everything that one reading gave, copied out of the visitor so that it outlives it.
struct EmbeddedListing {
    std::vector<EmbeddedFile> files;
    std::vector<ContainerBlock> blocks;
    Listed listed;
};

// Read from memory and from a file, which must agree.
EmbeddedListing listEmbedded(const Bytes& data) {
    // Each reading has a visitor of its own, since a visitor only adds to what it has.
    EmbeddedVisitor inMemory;
    catalogBytes(data.data(), data.size(), inMemory);
    TempDir dir;
    EmbeddedVisitor fromFile;
    catalogFile(dir.write("reg.b00", data), fromFile);
    // These checks are not fatal, so the listing from memory is returned even when the two
    // readings differ, and the caller's own checks still say more.
    EXPECT_EQ(fromFile.listed.messages.size(), inMemory.listed.messages.size());
    EXPECT_EQ(fromFile.files.size(), inMemory.files.size());
    EXPECT_EQ(fromFile.blocks.size(), inMemory.blocks.size());
    EXPECT_EQ(fromFile.listed.totals.verdict(), inMemory.listed.totals.verdict());
    EXPECT_EQ(fromFile.listed.totals.bytesOutside, inMemory.listed.totals.bytesOutside);
    return {inMemory.files, inMemory.blocks, inMemory.listed};
}

// Ends in bytes of 80 and more. In a plain message these would be status bytes and break it off,
// so the block cannot be framed by the ordinary rules.
const Bytes ElsHead = bytes({0xF0, 0x43, 0x70, 0x78, 0x00, 0x01, 0x85, 0x10, 0xC3});
// A complete message with its F0, for use outside a MIDI file.
const Bytes GmOn = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});

// A registration block: 8-bit data, three styles with padding, more data,
// its F7; then a message of its own.
Bytes registration() {
    // The styles are separated by one zero byte and then by two, so the start of a style cannot be
    // guessed from the end of the one before.
    return join({ElsHead, style("User 1", true, true), bytes({0x00}), style("User 2", false, false),
                 bytes({0x00, 0x00}), style("User 3", false, false), bytes({0x90, 0x12, 0xF7}),
                 GmOn});
}

TEST(Embedded, RegistrationFileListsItsStylesAndItsContainer) {
    const Bytes file = registration();
    const EmbeddedListing e = listEmbedded(file);
    EXPECT_EQ(e.listed.container, Container::Els);
    ASSERT_EQ(e.files.size(), 3u);
    ASSERT_EQ(e.blocks.size(), 1u);
    EXPECT_EQ(e.blocks[0].offset, 0u);
    // The block goes from its F0 up to and including its own F7. The F7 bytes inside the styles do
    // not end it.
    EXPECT_EQ(e.blocks[0].length, file.size() - GmOn.size());
    EXPECT_TRUE(e.blocks[0].closed);
    const EmbeddedFile& first = e.files[0];
    EXPECT_EQ(first.offset, ElsHead.size());
    // The end is one past the last byte, and it takes in the CASM chunk that follows the track.
    EXPECT_EQ(first.end, ElsHead.size() + style("User 1", true, true).size());
    // 1920 is 07 80 in the header, highest byte first.
    EXPECT_EQ(first.division, 1920);
    EXPECT_EQ(first.trackName, "User 1");
    // Microseconds for a quarter note, which makes 120 to the minute.
    EXPECT_EQ(first.tempo, 500000u);
    EXPECT_EQ(first.timeNumerator, 3);
    EXPECT_EQ(first.timeDenominator, 4);
    EXPECT_EQ(first.sections, (std::vector<std::string>{"SInt", "Main A"}));
    EXPECT_EQ(first.chunks, std::vector<std::string>{"CASM"});
    EXPECT_TRUE(first.noteOn);
    EXPECT_FALSE(e.files[1].noteOn);
    EXPECT_TRUE(e.files[2].chunks.empty());
    // One XG parameter change per style, then the message after the block.
    ASSERT_EQ(e.listed.messages.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const Message& m = e.listed.messages[static_cast<std::size_t>(i)];
        // The index of the embedded file in which the message was found, counted from 0.
        EXPECT_EQ(m.embedded, i);
        EXPECT_STREQ(m.makerName, "Yamaha");
        EXPECT_EQ(m.length, 9u);
    }
    // -1 says that the message lies in no embedded file; this one follows the block.
    EXPECT_EQ(e.listed.messages[3].embedded, -1);
    // The container's data between the styles belongs to the block, so it does not count as
    // outside bytes.
    EXPECT_EQ(e.listed.totals.bytesOutside, 0u);
    EXPECT_EQ(e.listed.totals.verdict(), FileVerdict::Ok);
    // Read raw, the same bytes are framed as plain messages.
    const Listed raw = listBytes(file, true);
    EXPECT_EQ(raw.totals.embeddedFiles, 0u);
    // Without the container the bytes of 80 and more are seen as broken framing. This shows that
    // it was the recognized block that made the verdict Ok.
    EXPECT_NE(raw.totals.verdict(), FileVerdict::Ok);
}

TEST(Embedded, CutFilesAndOtherShapes) {
    const Bytes file = registration();
    // Start of the second style: the block's header, the first style and the one zero byte between
    // them.
    const std::size_t secondStyle = ElsHead.size() + style("User 1", true, true).size() + 1;
    struct Case {
        const char* what;
        Bytes data;
        Container container;
        // In order: embedded files, those of them that are cut short, blocks, and blocks without
        // their F7. A cut file is counted in both of the first two.
        std::uint64_t embedded, cut, containers, open;
        FileVerdict verdict;
    };
    // When the data begins with a style, that style is the file itself and only the one after it
    // counts as embedded; with a message in front, both do. The F7 is the last byte taken off in
    // the second row, so all styles are whole and only the block is open.
    const Case cases[] = {
        {"cut inside the second style", Bytes(file.begin(), file.begin() + secondStyle + 40),
         Container::Els, 2, 1, 1, 1, FileVerdict::Damaged},
        {"cut in the container after the last style",
         Bytes(file.begin(), file.end() - GmOn.size() - 1), Container::Els, 3, 0, 1, 1,
         FileVerdict::Damaged},
        {"two styles back to back", join({style("A", true, false), style("B", false, true)}),
         Container::Smf, 1, 0, 0, 0, FileVerdict::Ok},
        {"two styles after other bytes",
         join({GmOn, style("A", true, false), style("B", false, true)}), Container::Raw, 2, 0, 0, 0,
         FileVerdict::Ok},
        {"a keyboard style file", join({style("Pop", true, true), chunk("OTSc", {0x01})}),
         Container::Smf, 0, 0, 0, 0, FileVerdict::Ok},
        {"a short F0 43 70 78 message", join({bytes({0xF0, 0x43, 0x70, 0x78, 0x01, 0xF7}), GmOn}),
         Container::Raw, 0, 0, 0, 0, FileVerdict::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EmbeddedListing e = listEmbedded(c.data);
        const Totals& t = e.listed.totals;
        EXPECT_EQ(e.listed.container, c.container);
        EXPECT_EQ(t.embeddedFiles, c.embedded);
        EXPECT_EQ(t.embeddedCut, c.cut);
        EXPECT_EQ(t.containers, c.containers);
        EXPECT_EQ(t.containersOpen, c.open);
        EXPECT_EQ(t.verdict(), c.verdict) << t.notes;
    }
    // The cut style is named in the notes.
    const Listed cut = listEmbedded(cases[0].data).listed;
    // Embedded files are counted from 0, so number 1 is the second style.
    EXPECT_NE(cut.totals.notes.find("embedded file 1 cut"), std::string::npos) << cut.totals.notes;
}

// An "MThd" in other data whose track runs past the end, or whose track
// has no End of Track, is those bytes, as read raw.
TEST(Embedded, FalseHeadersStayRawBytes) {
    std::mt19937 random(11);
    // Bytes under 80 only, so the noise can neither open nor end a message and any difference
    // comes from the false header.
    Bytes noise(3000);
    for (std::uint8_t& b : noise)
        b = static_cast<std::uint8_t>(random() % 0x80);
    // The track claims 00 10 00 00, over a million bytes, with 3000 following.
    const Bytes pastEnd = join({GmOn, noise, chunk("MThd", {0, 0, 0, 1, 0, 96}),
                                bytes({'M', 'T', 'r', 'k', 0x00, 0x10, 0x00, 0x00}), noise});
    // This track is whole by its length and has a proper note, but no End of Track.
    const Bytes noEnd = join({GmOn, noise, chunk("MThd", {0, 0, 0, 1, 0, 96}),
                              chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x40})), noise});
    for (const Bytes* data : {&pastEnd, &noEnd}) {
        const EmbeddedListing e = listEmbedded(*data);
        const Listed raw = listBytes(*data, true);
        EXPECT_EQ(e.listed.totals.embeddedFiles, 0u);
        // With the header turned down, the reading has to go back to the bytes it looked at: the
        // same messages and the same outside bytes as without any search for headers.
        EXPECT_EQ(e.listed.messages.size(), raw.messages.size());
        EXPECT_EQ(e.listed.totals.bytesOutside, raw.totals.bytesOutside);
    }
}

// A style holds notes when a Note On of a velocity above 0 is among its
// events, however it is written; channel events after its End of Track are
// counted in the notes.
TEST(Embedded, NotesAndEventsAfterTheEndOfTrack) {
    // Sixty events without a sounding note, long enough for the real note to come after a stretch
    // of events and not at the start.
    const Bytes quiet = channelEvents(60);
    struct Case {
        const char* what;
        Bytes events;
        bool noteOn;
        const char* notes;
    };
    // In the second row the status 90 is written once, and only the third note, 3E 01, has a
    // velocity above 0. In the fourth row the program change goes on in running status with one
    // data byte each, so 06 must not be taken for a velocity. The last row finds exactly the sixty
    // events placed after End of Track.
    const Case cases[] = {
        {"Note Ons of velocity 0, Note Offs", join({quiet, EndOfTrack}), false, ""},
        {"a Note On in running status",
         join({quiet, bytes({0x00, 0x90, 0x3C, 0x00, 0x00, 0x3D, 0x00, 0x10, 0x3E, 0x01}), quiet,
               EndOfTrack}),
         true, ""},
        {"a Note On with its status byte",
         join({quiet, bytes({0x00, 0x95, 0x3C, 0x7F}), EndOfTrack}), true, ""},
        {"a running program change",
         join({quiet, bytes({0x00, 0xC0, 0x05, 0x00, 0x06}), EndOfTrack}), false, ""},
        {"channel events after End of Track", join({quiet, EndOfTrack, quiet}), false,
         "embedded file 0: 60 events after End of Track in track 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message in front makes this an embedded file. Without it the data would begin with
        // MThd and be read as a MIDI file.
        const Bytes file = join(
            {GmOn, chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0x07, 0x80}), chunk("MTrk", c.events)});
        const EmbeddedListing e = listEmbedded(file);
        ASSERT_EQ(e.files.size(), 1u);
        EXPECT_EQ(e.files[0].noteOn, c.noteOn);
        EXPECT_EQ(e.listed.totals.notes, c.notes);
    }
}

// A header across the edge of the catalogue's reading window, at every
// place near it.
TEST(Embedded, HeaderAcrossTheReadingWindow) {
    // Has to equal the window that the catalogue reads by. With another value the test would still
    // pass but no longer have its header at the edge.
    constexpr std::size_t Window = 256 * 1024;
    // The file header and the first track's chunk header are 14 + 8 = 22 bytes. At Window - 22
    // they end exactly at the edge, and at Window - 21 their last byte lies beyond it.
    for (std::size_t before :
         {Window - 30, Window - 22, Window - 21, Window - 12, Window - 1, Window, Window + 3}) {
        SCOPED_TRACE(before);
        Bytes data;
        // Fills up with whole messages as long as one fits, then with fewer than six zero bytes,
        // so the style starts exactly at before and no message is left open ahead of it.
        while (data.size() + GmOn.size() <= before)
            data.insert(data.end(), GmOn.begin(), GmOn.end());
        data.resize(before, 0x00);
        const Bytes file = join({data, style("User 7", true, true), GmOn});
        const EmbeddedListing e = listEmbedded(file);
        ASSERT_EQ(e.files.size(), 1u);
        EXPECT_EQ(e.files[0].offset, before);
        EXPECT_EQ(e.files[0].trackName, "User 7");
    }
}

// Container data as an ELS block holds it: 8-bit bytes with every
// real-time byte, other status bytes, F0, lone "M"s and "MT"s that begin no
// MIDI file; no F7.
Bytes containerData(std::size_t n, std::mt19937& random) {
    // Things that look like the start of a MIDI file and are not: a lone MT, a doubled M, a true
    // header followed by MTrX. The last piece is a run of real-time and status bytes. Built once
    // and shared by all calls.
    static const Bytes falseHeaders[] = {
        bytes({'M', 'T'}), bytes({'M', 'M', 'T', 'h', 'd'}),
        join({chunk("MThd", {0, 0, 0, 1, 7, 0x80}), bytes({'M', 'T', 'r', 'X', 0, 0, 0, 4})}),
        bytes({0xF8, 0xFA, 0xFE, 0xFF, 0xF0, 0x90})};
    Bytes out;
    while (out.size() < n) {
        // One time in 64 a whole false piece goes in; otherwise it is a single random byte of any
        // value.
        if (random() % 64 == 0) {
            const Bytes& b = falseHeaders[random() % std::size(falseHeaders)];
            out.insert(out.end(), b.begin(), b.end());
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(random());
        // An F7 would close the block too early, so it is turned into an F8.
        out.push_back(byte == 0xF7 ? 0xF8 : byte);
    }
    // The last piece can overshoot, so the result is cut to n. Callers rely on the exact size to
    // place a style.
    out.resize(n);
    return out;
}

// A style larger than the look ahead's own window: many notes.
Bytes longStyle(const std::string& name) {
    // The name's length is written as one byte, so names must stay under 128 characters.
    Bytes events = join({bytes({0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())}),
                         Bytes(name.begin(), name.end())});
    // Four bytes for each note, 48,000 in all.
    for (int i = 0; i < 12'000; ++i)
        events.insert(events.end(), {0x10, 0x90, static_cast<std::uint8_t>(i & 0x7F), 0x40});
    // One sysex event, so that this style gives exactly one message as the ones from style() do,
    // and the count of four further down fits both.
    events.insert(events.end(), {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    events.insert(events.end(), EndOfTrack.begin(), EndOfTrack.end());
    return join({chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0x07, 0x80}), chunk("MTrk", events),
                 chunk("CASM", bytes({0x01, 0x02}))});
}

// A registration block larger than the reading window, its styles lying
// across the window's edge at many places (the look ahead that checks one
// reads on past the window), between container data with real-time and
// other status bytes. Read from a file, the block, the styles and the
// messages are those read from memory and those the layout puts there; cut
// inside the style at the edge, the file is damaged the same way.
TEST(Embedded, StylesAcrossTheReadingWindowInContainerData) {
    constexpr std::size_t Window = 256 * 1024;
    std::mt19937 random(3);
    const Bytes small = style("User 2", true, true);
    const Bytes large = longStyle("User 3");
    for (const Bytes* atEdge : {&small, &large}) {
        // Distances from the edge to the start of the style. At -30000 only the large one still
        // reaches across; -23 to -21 move the 22 bytes of headers over the edge; 0 and 5 start at
        // or after it.
        for (std::ptrdiff_t shift : {-30000, -4000, -300, -40, -23, -22, -21, -8, -1, 0, 5}) {
            SCOPED_TRACE(std::to_string(atEdge->size()) + " bytes at the edge " +
                         std::to_string(shift));
            // Worked out with signed numbers, as the shift can be negative, and then turned back
            // into a size.
            const auto start =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(Window) + shift);
            const Bytes first = style("User 1", false, false);
            // The single M directly before a style must not use up the M of its MThd.
            const Bytes lead = join({ElsHead, containerData(5000, random), bytes({'M'}), first});
            // Sized so that the next style begins exactly at start. The smallest start is 262144 -
            // 30000, far more than the lead takes, so the subtraction cannot wrap.
            const Bytes filler = containerData(start - lead.size(), random);
            const Bytes tail = containerData(7000, random);
            const Bytes file = join({lead, filler, *atEdge, bytes({0x00}),
                                     style("User 4", false, false), tail, bytes({0xF7}), GmOn});
            // The block's F7 is the last byte before the closing message.
            const std::size_t blockEnd = file.size() - GmOn.size();

            EmbeddedVisitor inMemory;
            catalogBytes(file.data(), file.size(), inMemory);
            TempDir dir;
            EmbeddedVisitor fromFile;
            const Totals totals = catalogFile(dir.write("reg.b00", file), fromFile);
            EXPECT_EQ(totals.verdict(), FileVerdict::Ok) << totals.notes << totals.error;
            EXPECT_EQ(totals.bytesOutside, 0u);
            ASSERT_EQ(fromFile.blocks.size(), 1u);
            EXPECT_EQ(fromFile.blocks[0].length, blockEnd);
            EXPECT_TRUE(fromFile.blocks[0].closed);
            // The first style, the one at the edge and User 4. None of the false headers may be
            // listed.
            ASSERT_EQ(fromFile.files.size(), 3u);
            EXPECT_EQ(fromFile.files[1].offset, start);
            EXPECT_EQ(fromFile.files[1].end, start + atEdge->size());
            EXPECT_EQ(fromFile.files[1].chunks, std::vector<std::string>{"CASM"});
            EXPECT_TRUE(fromFile.files[1].noteOn);
            EXPECT_EQ(fromFile.files[2].trackName, "User 4");
            ASSERT_EQ(inMemory.files.size(), 3u);
            // Only the ends are compared between file and memory here; the layout itself has
            // already been checked for the style at the edge.
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(fromFile.files[i].end, inMemory.files[i].end);
            // The sysex events of the styles, then the message after the block.
            expectSameMessages(fromFile.listed.messages, inMemory.listed.messages);
            // One for each style and the message after the block, whose offset must therefore be
            // the block's end.
            ASSERT_EQ(fromFile.listed.messages.size(), 4u);
            EXPECT_EQ(fromFile.listed.messages[3].offset, blockEnd);

            // Cut inside the style's End of Track.
            const std::size_t trackEnd =
                22 + (std::size_t{(*atEdge)[18]} << 24 | std::size_t{(*atEdge)[19]} << 16 |
                      std::size_t{(*atEdge)[20]} << 8 | (*atEdge)[21]);
            // Two bytes short of the track's end, so that the event breaks off after its FF. The
            // track's length is read from offsets 18 to 21 of the style, highest byte first, and
            // its data starts at 22.
            const Bytes cut(file.begin(),
                            file.begin() + static_cast<std::ptrdiff_t>(start + trackEnd - 2));
            const EmbeddedListing e = listEmbedded(cut);
            EXPECT_EQ(e.listed.totals.embeddedCut, 1u);
            // The block is open as well, since the cut also takes away its F7.
            EXPECT_EQ(e.listed.totals.containersOpen, 1u);
            EXPECT_EQ(e.listed.totals.verdict(), FileVerdict::Damaged);
        }
    }
}

// A MIDI file's events across the edges of the reading windows, at many
// places: notes in running status, meta events, sysex events and their F7
// packets, each byte of them read as from memory. Once as a file of its own,
// once embedded in a registration block.
TEST(MidiFile, EventsAcrossTheReadingWindows) {
    std::mt19937 random(5);
    Bytes events;
    // 700,000 bytes for one track, and the file has two, so several windows are needed for each.
    while (events.size() < 700'000) {
        // Gives the status for the notes that follow, which are written without one.
        events.insert(events.end(), {0x00, 0x90, 0x3C, 0x40});
        for (std::uint32_t i = random() % 40; i > 0; --i) {
            // Up to 19999, so the delta takes one, two or three bytes; three are needed from 16384
            // on.
            const Bytes delta = vlq(random() % 20000);
            events.insert(events.end(), delta.begin(), delta.end());
            events.insert(events.end(), {static_cast<std::uint8_t>(random() % 0x80), 0x40});
        }
        // The start value may come out negative when converted, which counting masks away.
        const Bytes text = counting(random() % 300, static_cast<int>(random()));
        const Bytes marker =
            join({bytes({0x00, 0xFF, 0x06}), vlq(static_cast<std::uint32_t>(text.size())), text});
        const Bytes body = join({bytes({0x43, 0x10, 0x4C}), counting(random() % 2000), {0xF7}});
        // The body has at least four bytes, so both halves hold something, and the F7 is in the
        // second.
        const std::size_t half = body.size() / 2;
        // Half of the messages are one F0 event, the others an F0 event and an F7 packet ten
        // hexadecimal ticks later. Both forms have to give the same kind of message.
        const Bytes sysex =
            random() % 2 == 0
                ? join({bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(body.size())), body})
                : join({bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(half)),
                        Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(half)),
                        bytes({0x10, 0xF7}), vlq(static_cast<std::uint32_t>(body.size() - half)),
                        Bytes(body.begin() + static_cast<std::ptrdiff_t>(half), body.end())});
        events.insert(events.end(), marker.begin(), marker.end());
        events.insert(events.end(), sysex.begin(), sysex.end());
    }
    const Bytes tracks = join({track({events, EndOfTrack}), track({events, EndOfTrack})});
    const Bytes alone = join({smfHeader(2), tracks});
    // The tracks are the same as in the file of its own. A zero byte and the block's F7 follow,
    // and then a message outside.
    const Bytes embedded = join({ElsHead, chunk("MThd", {0x00, 0x01, 0x00, 0x02, 0x07, 0x80}),
                                 tracks, bytes({0x00, 0xF7}), GmOn});
    // Cut in the last window, the reading must stop where the bytes end.
    std::vector<std::pair<std::string, Bytes>> files = {{"a MIDI file", alone},
                                                        {"embedded", embedded}};
    // The small cuts fall in the last events, the larger ones at places that depend on the random
    // data. What exactly is cut does not matter, as file and memory are compared with each other.
    for (std::size_t cut : {1, 2, 3, 7, 100, 1001, 4000, 30000, 99999})
        files.emplace_back("a MIDI file cut " + std::to_string(cut) + " bytes short",
                           Bytes(alone.begin(), alone.end() - static_cast<std::ptrdiff_t>(cut)));
    // A sysex event over a window's edge, then notes, the last one cut.
    const Bytes dump = join({bytes({0x43, 0x10, 0x4C}), counting(300'000), {0xF7}});
    Bytes notes;
    // Three bytes each in running status, the form that leaves least to tell where an event
    // begins.
    for (int i = 0; i < 1000; ++i)
        notes.insert(notes.end(), {0x10, static_cast<std::uint8_t>(i & 0x7F), 0x40});
    const Bytes sysexThenNotes = join(
        {smfHeader(1), track({bytes({0x00, 0xF0}), vlq(static_cast<std::uint32_t>(dump.size())),
                              dump, bytes({0x00, 0x90, 0x3C, 0x40}), notes})});
    // Takes away the velocity of the last note; the reader must not fill it in from bytes left
    // over in its buffer.
    files.emplace_back("notes after a sysex event, the last one cut",
                       Bytes(sysexThenNotes.begin(), sysexThenNotes.end() - 1));
    for (const auto& [what, data] : files) {
        SCOPED_TRACE(what);
        TempDir dir;
        KeepingVisitor fromFile;
        const Totals totals = catalogFile(dir.write("song.mid", data), fromFile);
        const Listed inMemory = listBytes(data);
        // The two uncut files are recognized by their size. The cut ones are all shorter than
        // alone, so only these two are required to be Ok.
        if (data.size() == alone.size() || data.size() == embedded.size()) {
            EXPECT_EQ(totals.verdict(), FileVerdict::Ok) << totals.notes << totals.error;
        }
        EXPECT_EQ(totals.verdict(), inMemory.totals.verdict());
        // The text includes the offset where an event was cut, so the place has to agree and not
        // just the verdict.
        EXPECT_EQ(totals.error, inMemory.totals.error);
        EXPECT_EQ(totals.bytesOutside, inMemory.totals.bytesOutside);
        // Without any message the comparison after this would be true of two empty lists.
        ASSERT_FALSE(inMemory.messages.empty());
        expectSameMessages(fromFile.listed.messages, inMemory.messages);
    }
}

} // namespace
