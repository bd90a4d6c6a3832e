// SPDX-License-Identifier: MIT
#include "catalog.h"
#include "checksum_rules.h"
#include "message_text.h"
#include "reading.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace pennovar::catalog {

namespace {

// Turns manufacturer IDs, universal sub-IDs and enum values into the names shown for them, and
// sums up a file's totals as one verdict. The sorted maker list is unpacked once into an index, so
// that a lookup per message is an array access rather than a search. Universal messages go through
// their own table first and fall back on that index. The names have static storage, so callers may
// keep the pointers and must not free them.
struct MakerEntry {
    // A one-byte ID stands in bits 16 and up, a three-byte ID 00 xx yy as xx << 8 | yy: 43 is
    // 0x430000, 00 20 33 is 0x2033. Anything below 0x10000 is therefore a three-byte ID.
    std::uint32_t key;
    const char* name;
};

constexpr MakerEntry Makers[] = {
#include "maker_table.inc"
};

// Equal neighbours pass this test; of two entries with one key, the later would win in the index.
static_assert(std::is_sorted(std::begin(Makers), std::end(Makers),
                             [](const MakerEntry& a, const MakerEntry& b) {
                                 return a.key < b.key;
                             }));

// Universal System Exclusive sub-IDs as MIDI 1.0 and its later additions
// (General MIDI 2, MIDI-CI) define them: the MIDI Association's table of
// "Universal System Exclusive ID Numbers". subId2 -1: any second sub-ID.
struct UniversalEntry {
    std::uint8_t id;
    // An int, so that a caller can pass -1 for a byte the message is too short to have; no entry
    // has -1 here, so such a message matches none.
    int subId1;
    int subId2;
    const char* name;
};

// The first match wins, so entries with a second sub-ID must stand before the -1 entry of the same
// group: 7E 06 01 is an Identity Request, 7E 06 05 falls through to General Information.
constexpr UniversalEntry Universal[] = {
    {0x7E, 0x01, -1, "Universal Non-Real Time: Sample Dump Header"},
    {0x7E, 0x02, -1, "Universal Non-Real Time: Sample Data Packet"},
    {0x7E, 0x03, -1, "Universal Non-Real Time: Sample Dump Request"},
    {0x7E, 0x04, -1, "Universal Non-Real Time: MIDI Time Code Setup"},
    {0x7E, 0x05, -1, "Universal Non-Real Time: Sample Dump Extensions"},
    {0x7E, 0x06, 0x01, "Universal Non-Real Time: Identity Request"},
    {0x7E, 0x06, 0x02, "Universal Non-Real Time: Identity Reply"},
    {0x7E, 0x06, -1, "Universal Non-Real Time: General Information"},
    {0x7E, 0x07, -1, "Universal Non-Real Time: File Dump"},
    {0x7E, 0x08, -1, "Universal Non-Real Time: MIDI Tuning Standard"},
    {0x7E, 0x09, 0x01, "Universal Non-Real Time: GM System On"},
    {0x7E, 0x09, 0x02, "Universal Non-Real Time: GM System Off"},
    {0x7E, 0x09, 0x03, "Universal Non-Real Time: GM2 System On"},
    {0x7E, 0x09, -1, "Universal Non-Real Time: General MIDI"},
    {0x7E, 0x0A, -1, "Universal Non-Real Time: Downloadable Sounds"},
    {0x7E, 0x0B, -1, "Universal Non-Real Time: File Reference"},
    {0x7E, 0x0C, -1, "Universal Non-Real Time: MIDI Visual Control"},
    {0x7E, 0x0D, -1, "Universal Non-Real Time: MIDI Capability Inquiry"},
    {0x7E, 0x7B, -1, "Universal Non-Real Time: End of File"},
    {0x7E, 0x7C, -1, "Universal Non-Real Time: Wait"},
    {0x7E, 0x7D, -1, "Universal Non-Real Time: Cancel"},
    {0x7E, 0x7E, -1, "Universal Non-Real Time: NAK"},
    {0x7E, 0x7F, -1, "Universal Non-Real Time: ACK"},
    {0x7F, 0x01, 0x01, "Universal Real Time: MIDI Time Code Full Message"},
    {0x7F, 0x01, 0x02, "Universal Real Time: MIDI Time Code User Bits"},
    {0x7F, 0x01, -1, "Universal Real Time: MIDI Time Code"},
    {0x7F, 0x02, -1, "Universal Real Time: MIDI Show Control"},
    {0x7F, 0x03, -1, "Universal Real Time: Notation Information"},
    {0x7F, 0x04, 0x01, "Universal Real Time: Master Volume"},
    {0x7F, 0x04, 0x02, "Universal Real Time: Master Balance"},
    {0x7F, 0x04, 0x03, "Universal Real Time: Master Fine Tuning"},
    {0x7F, 0x04, 0x04, "Universal Real Time: Master Coarse Tuning"},
    {0x7F, 0x04, 0x05, "Universal Real Time: Global Parameter Control"},
    {0x7F, 0x04, -1, "Universal Real Time: Device Control"},
    {0x7F, 0x05, -1, "Universal Real Time: MTC Cueing"},
    {0x7F, 0x06, -1, "Universal Real Time: MIDI Machine Control Command"},
    {0x7F, 0x07, -1, "Universal Real Time: MIDI Machine Control Response"},
    {0x7F, 0x08, -1, "Universal Real Time: MIDI Tuning Standard"},
    {0x7F, 0x09, -1, "Universal Real Time: Controller Destination Setting"},
    {0x7F, 0x0A, -1, "Universal Real Time: Key-based Instrument Control"},
    {0x7F, 0x0B, -1, "Universal Real Time: Scalable Polyphony MIDI MIP"},
    {0x7F, 0x0C, -1, "Universal Real Time: Mobile Phone Control"},
};

} // namespace

namespace detail {

MakerIndex::MakerIndex() {
    // Shared by every xx without a named maker, and static because the index keeps pointers to it.
    static const Page Empty{};
    std::array<int, 128> pageOf;
    pageOf.fill(-1);
    for (const MakerEntry& e : Makers) {
        const std::uint32_t xx = e.key >> 8;
        // The key's size is tested first: a one-byte ID's key shifted by 8 would index far past
        // the 128 places.
        if (e.key < 0x10000 && pageOf[xx] < 0) {
            pageOf[xx] = static_cast<int>(named_.size());
            named_.emplace_back();
        }
    }
    for (const MakerEntry& e : Makers) {
        if (e.key >= 0x10000)
            oneByte_[e.key >> 16] = e.name;
        else
            named_[static_cast<std::size_t>(pageOf[e.key >> 8])][e.key & 0x7F] = e.name;
    }
    // Set after the list is unpacked, so these names replace whatever it holds for the three IDs.
    oneByte_[0x7D] = "Non-commercial";
    oneByte_[0x7E] = "Universal Non-Real Time";
    oneByte_[0x7F] = "Universal Real Time";
    // Pointers into named_ are taken only now that it has stopped growing; growth could move the
    // pages.
    for (std::size_t xx = 0; xx < 128; ++xx)
        pages_[xx] = pageOf[xx] < 0 ? &Empty : &named_[static_cast<std::size_t>(pageOf[xx])];
}

// Made once from the sorted list.
const MakerIndex& makerIndex() {
    static const MakerIndex index;
    return index;
}

} // namespace detail

using detail::makerIndex;

// The range tests keep the bytes within the index's 128 places. An ID of another size, or a
// three-byte one that does not begin with 00, gives null.
const char* makerName(const ShortBytes& id) {
    if (id.size == 1 && id.bytes[0] < 0x80)
        return makerIndex().oneByte(id.bytes[0]);
    if (id.size == 3 && id.bytes[0] == 0 && id.bytes[1] < 0x80 && id.bytes[2] < 0x80)
        return makerIndex().threeByte(id.bytes[1], id.bytes[2]);
    return nullptr;
}

const char* universalName(std::uint8_t id, int subId1, int subId2) {
    for (const UniversalEntry& entry : Universal) {
        if (entry.id == id && entry.subId1 == subId1 &&
            (entry.subId2 < 0 || entry.subId2 == subId2))
            return entry.name;
    }
    // No entry fits: the ID's general name, such as "Universal Real Time" for 7F with an unlisted
    // sub-ID.
    return makerName(ShortBytes{{id}, 1});
}

const char* name(Container container) {
    switch (container) {
    case Container::Raw:
        return "raw";
    case Container::Smf:
        return "smf";
    case Container::Rmid:
        return "rmid";
    case Container::Els:
        return "els";
    }
    return "";
}

const char* name(Framing framing) {
    return text::FramingNames[static_cast<std::size_t>(framing)].data();
}

const char* name(ChecksumRule rule) {
    // Each view covers a whole literal, so its data() ends in a zero and serves as a C string.
    return RuleNames[static_cast<std::size_t>(rule)].data();
}

const char* name(ChecksumVerdict verdict) {
    return text::VerdictNames[static_cast<std::size_t>(verdict)].data();
}

const char* name(FileVerdict verdict) {
    switch (verdict) {
    case FileVerdict::Ok:
        return "ok";
    case FileVerdict::Irregular:
        return "irregular";
    case FileVerdict::Damaged:
        return "damaged";
    case FileVerdict::Error:
        return "error";
    }
    return "";
}

// Tested from the worst down, so the first group that applies decides. A last message that runs to
// the end of the file also counts as unterminated, yet the file is damaged, not irregular.
FileVerdict Totals::verdict() const {
    if (readFailed)
        return FileVerdict::Error;
    if (checksumBad > 0 || lastRunsToEnd || stoppedEarly || tracksMissing() || embeddedCut > 0 ||
        containersOpen > 0)
        return FileVerdict::Damaged;
    // Finding nothing at all is irregular too, as are more tracks than declared; missing tracks
    // were damage above.
    if (unterminated > 0 || interrupted > 0 || bytesOutside > 0 ||
        (messages == 0 && embeddedFiles == 0 && containers == 0) || tracksFound > tracksDeclared ||
        eventsAfterEnd > 0)
        return FileVerdict::Irregular;
    return FileVerdict::Ok;
}

} // namespace pennovar::catalog
