// SPDX-License-Identifier: MIT
#pragma once

// The check-sum rules, one entry each: which messages a rule is about, the
// layout it judges, the bytes it needs, how it judges and the names it is
// shown by. The catalogue, the listing's cells and the JSON names all come
// from this one table; the docs are held to it by a test.

#include "catalog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace pennovar::catalog {

// What a rule reads of a complete message: its first bytes, its length and
// the running values kept while it was read.
struct RuleInput {
    const std::uint8_t* head = nullptr; // the message's first Message::HeadSize bytes
    std::uint64_t n = 0;                // the offset of the F7: the content's length
    std::uint8_t stored = 0;            // the byte before the F7
    std::uint8_t modelSize = 0;         // the model ID's bytes (Roland)
    std::uint64_t sum4 = 0;             // the bytes from offset 4 through `stored`, summed
    std::uint8_t xor1 = 0;              // the bytes from offset 1 through `stored`, XORed
    std::uint8_t escapeSum = 0;         // the escape rule's sum (see MessageBuilder)

    std::uint64_t total() const { return n + 1; } // F0 through F7

    // The bytes from `offset` through the stored check sum, summed. The
    // running sum begins at offset 4; the bytes before `offset` are taken
    // out of it again from the head, which is all that is kept of them. An
    // offset outside offset 4 to the head's end (or past the message) is a
    // rule's fault, not the file's: it throws.
    std::uint64_t sumFrom(std::size_t offset) const {
        if (offset < 4 || offset > Message::HeadSize || offset > n) [[unlikely]]
            throw std::logic_error("check-sum rule sums from outside the message's head");
        std::uint64_t sum = sum4;
        for (std::size_t i = 4; i < offset; ++i)
            sum -= head[i];
        return sum;
    }
};

struct ChecksumRuleEntry {
    ChecksumRule rule;
    const char* name;    // in the JSON ("yamaha-bulk")
    const char* listing; // in the listing's check sum column
    const char* title;   // what it checks, for people
    // The fewest bytes, F0 through F7, its layout takes. A shorter message
    // that it is about is bad for `shortReason`, or has no check sum when
    // that is null.
    std::uint64_t needs;
    const char* shortReason;
    bool storedWhenShort; // a shorter message's byte before the F7 still shown as stored
    bool escapeSum;       // reads the escape rule's sum rather than the plain sums
    // The messages it is about, from their first n bytes (n at least 4 while
    // reading, so that the running values it needs are kept).
    bool (*claims)(const std::uint8_t* head, std::uint64_t n);
    // Of those, the complete ones whose layout it judges; the first entry
    // that claims and fits a message judges it.
    bool (*fits)(const RuleInput& in);
    // Sets the verdict, stored and expected values of a message of at least
    // `needs` bytes; `rule` is set already.
    void (*judge)(const RuleInput& in, Checksum& c);
};

namespace rules {

constexpr std::uint8_t Yamaha = 0x43;
constexpr std::uint8_t Roland = 0x41;
constexpr std::uint8_t UniversalNonRealTime = 0x7E;

constexpr const char* LengthDisagrees = "length disagrees with the byte count";
constexpr const char* NoRoomForAddress = "no room for an address and a check sum";
constexpr const char* SdsPacketLength = "a sample data packet is 127 bytes long";

// The bytes from `from` through the stored check sum sum to 0 modulo 128.
inline void sumsToZero(const RuleInput& in, Checksum& c, std::size_t from) {
    const std::uint64_t sum = in.sumFrom(from);
    c.stored = in.stored;
    c.expected = static_cast<std::int16_t>((in.stored - sum) & 0x7F);
    c.verdict = (sum & 0x7F) == 0 ? ChecksumVerdict::Good : ChecksumVerdict::Bad;
}

// The rules whose layout is the same for every message they are about.
inline bool anyLayout(const RuleInput&) {
    return true;
}

// Yamaha bulk dumps: F0 43 0n.
inline bool yamahaBulkDump(const std::uint8_t* h, std::uint64_t n) {
    return n >= 3 && h[1] == Yamaha && (h[2] & 0xF0) == 0;
}
// A two-byte count of seven bits each.
inline std::uint64_t count14(const std::uint8_t* h, std::size_t at) {
    return std::uint64_t{h[at]} << 7 | h[at + 1];
}

// reface: F0 43 0n 7F 1C count(2) model ... cs F7; bytes 7 to the check sum
// sum to 0 (reface DX/CS/YC/CP MIDI data lists).
inline bool refaceLayout(const RuleInput& in) {
    const std::uint8_t* h = in.head;
    return in.n >= 7 && h[3] == 0x7F && h[4] == 0x1C && in.total() == count14(h, 5) + 9;
}
inline void judgeReface(const RuleInput& in, Checksum& c) {
    sumsToZero(in, c, 7);
}

// XG, QY, FS1R and later: F0 43 0n model count(2) address(3) data cs F7;
// count, address, data and check sum sum to 0 modulo 128 (MU90R owner's
// manual, bulk dump).
inline bool addressLayout(const RuleInput& in) {
    return in.n >= 6 && in.total() == count14(in.head, 4) + 11;
}
inline void judgeAddress(const RuleInput& in, Checksum& c) {
    sumsToZero(in, c, 4);
}

// DX/TX: F0 43 0n format count(2) data cs F7; data and check sum sum to 0
// modulo 128 (DX7s owner's manual, bulk dump formats). Also every other
// bulk dump, whose length then disagrees with its count.
inline void judgeBulk(const RuleInput& in, Checksum& c) {
    if (in.total() == count14(in.head, 4) + 8) {
        sumsToZero(in, c, 6);
        return;
    }
    c.verdict = ChecksumVerdict::Bad;
    c.stored = in.stored;
    c.reason = LengthDisagrees;
}

// Roland: F0 41 dev model command ...; DT1 (12): address, data and check sum
// sum to 0 modulo 128; RQ1 (11): address, size and check sum (Roland MIDI
// implementations, "Example of an exclusive message and calculating a
// checksum", e.g. XP-30).
inline bool roland(const std::uint8_t* h, std::uint64_t n) {
    return n >= 2 && h[1] == Roland;
}
inline bool rolandCommand(const RuleInput& in) {
    const std::size_t command = 3 + in.modelSize;
    return in.modelSize > 0 && in.n > command &&
           (in.head[command] == 0x11 || in.head[command] == 0x12);
}
inline void judgeRoland(const RuleInput& in, Checksum& c) {
    // A longer model ID takes more room than the table's shortest layout.
    const std::size_t command = 3 + in.modelSize;
    if (in.n < command + 3) {
        c.verdict = ChecksumVerdict::Bad;
        c.reason = NoRoomForAddress;
        return;
    }
    sumsToZero(in, c, command + 1);
}

// Sample Dump Standard data packet: F0 7E cc 02 kk <120 bytes> cs F7, 127
// bytes; the check sum is the XOR of 7E through the last data byte (MIDI
// Sample Dump Standard, 1986).
inline bool sdsPacket(const std::uint8_t* h, std::uint64_t n) {
    return n >= 4 && h[1] == UniversalNonRealTime && h[3] == 0x02;
}
inline void judgeSds(const RuleInput& in, Checksum& c) {
    if (in.total() != 127) {
        c.verdict = ChecksumVerdict::Bad;
        c.reason = SdsPacketLength;
        return;
    }
    c.stored = in.stored;
    c.expected = static_cast<std::int16_t>((in.xor1 ^ in.stored) & 0x7F);
    c.verdict = c.stored == c.expected ? ChecksumVerdict::Good : ChecksumVerdict::Bad;
}

// The escape rule: F0 43, not a bulk dump (0n), model 0B or 72; bytes 5 to
// n - 3 summed modulo 128, a byte of 40 or more joined with a following 50,
// 60 or 70; the stored check sum is the byte before the F7. Fewer than 9
// bytes leave no room for it.
inline bool electone(const std::uint8_t* h, std::uint64_t n) {
    return n >= 4 && h[1] == Yamaha && (h[2] & 0xF0) != 0 && (h[3] == 0x0B || h[3] == 0x72);
}
inline void judgeElectone(const RuleInput& in, Checksum& c) {
    c.stored = in.stored;
    c.expected = in.escapeSum;
    c.verdict = c.stored == c.expected ? ChecksumVerdict::Good : ChecksumVerdict::Bad;
}

} // namespace rules

// In judging order: the Yamaha bulk layouts by the one whose length agrees
// with the byte count, reface first, the DX/TX layout last.
inline constexpr ChecksumRuleEntry ChecksumRuleTable[] = {
    {ChecksumRule::YamahaReface, "yamaha-reface", "yamaha-reface", "Yamaha reface bulk dump", 9,
     rules::LengthDisagrees, true, false, rules::yamahaBulkDump, rules::refaceLayout,
     rules::judgeReface},
    {ChecksumRule::YamahaAddress, "yamaha-address", "yamaha-address",
     "Yamaha bulk dump with an address (XG, QY, FS1R and later)", 11, rules::LengthDisagrees, true,
     false, rules::yamahaBulkDump, rules::addressLayout, rules::judgeAddress},
    {ChecksumRule::YamahaBulk, "yamaha-bulk", "yamaha-bulk", "Yamaha bulk dump (DX/TX)", 8,
     rules::LengthDisagrees, true, false, rules::yamahaBulkDump, rules::anyLayout,
     rules::judgeBulk},
    {ChecksumRule::Electone, "electone", "electone", "Electone escape rule (models 0B and 72)", 9,
     nullptr, false, true, rules::electone, rules::anyLayout, rules::judgeElectone},
    {ChecksumRule::Roland, "roland", "roland", "Roland DT1 and RQ1", 8, rules::NoRoomForAddress,
     false, false, rules::roland, rules::rolandCommand, rules::judgeRoland},
    {ChecksumRule::Sds, "sds", "sds", "Sample Dump Standard data packet", 127,
     rules::SdsPacketLength, false, false, rules::sdsPacket, rules::anyLayout, rules::judgeSds},
};

inline constexpr std::size_t ChecksumRuleCount = std::size(ChecksumRuleTable);

// Every rule but None has one entry: the values run from None up without a gap.
constexpr bool everyRuleOnce() {
    for (std::size_t value = 1; value <= ChecksumRuleCount; ++value) {
        int found = 0;
        for (const ChecksumRuleEntry& entry : ChecksumRuleTable)
            found += static_cast<std::size_t>(entry.rule) == value ? 1 : 0;
        if (found != 1)
            return false;
    }
    return true;
}
static_assert(everyRuleOnce(), "every check-sum rule needs exactly one entry");

// A table indexed by the rule's value, None first, made from the entries.
template <typename T, typename Make> constexpr auto byRule(T none, Make make) {
    std::array<T, ChecksumRuleCount + 1> values{};
    values[0] = none;
    for (const ChecksumRuleEntry& entry : ChecksumRuleTable)
        values[static_cast<std::size_t>(entry.rule)] = make(entry);
    return values;
}

// The names in the JSON by the rule's value, "none" for none.
inline constexpr auto RuleNames = byRule<std::string_view>(
    "none", [](const ChecksumRuleEntry& e) { return std::string_view(e.name); });

// The text a table or listing shows for a message's check sum rule: the
// listing's text, "none" for none.
inline constexpr auto RuleListingNames = byRule<std::string_view>(
    "none", [](const ChecksumRuleEntry& e) { return std::string_view(e.listing); });

} // namespace pennovar::catalog
