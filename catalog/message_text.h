// SPDX-License-Identifier: MIT
#pragma once

// A message as text: the columns of the message listing and of the window's
// message table, their names, and each cell's text made from the
// catalogue's values. The listing pads the cells to its columns' widths; the
// table shows them as they are.

#include "catalog.h"
#include "checksum_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pennovar::catalog::text {

struct Column {
    const char* name;
    std::size_t width; // in the listing, without the blank after it; 0: the rest of the line
    bool right;        // right-aligned (numbers)
};

enum ColumnIndex {
    Offset,
    Length,
    Status,
    Device,
    Model,
    Checksum,
    FirstBytes,
    Maker,
    Track,
    Tick
};

// The listing shows the first eight; a MIDI file's track and tick follow
// its line in brackets, where the table has columns for them.
inline constexpr Column Columns[] = {
    {"offset", 9, true}, {"length", 7, true},      {"status", 12, false},      {"dev", 3, true},
    {"model", 8, false}, {"check sum", 19, false}, {"first bytes", 19, false}, {"maker", 0, false},
    {"track", 0, true},  {"tick", 0, true},
};
inline constexpr int ColumnCount = static_cast<int>(std::size(Columns));
inline constexpr int ListedColumns = Maker + 1;

// The listing's header line, without its line end.
std::string listingHeader();

// The names of the framings and verdicts by their values (catalog::name).
inline constexpr std::string_view FramingNames[] = {"complete", "unterminated", "interrupted"};
inline constexpr std::string_view VerdictNames[] = {"none", "good", "bad"};

// A name padded with blanks to Width characters and a blank, for copying
// whole into the listing.
template <std::size_t Width> struct Cell {
    char text[Width + 1] = {};
    constexpr Cell() = default;
    constexpr explicit Cell(std::string_view name) {
        for (std::size_t i = 0; i < Width + 1; ++i)
            text[i] = i < name.size() ? name[i] : ' ';
    }
};

template <std::size_t Width, std::size_t N>
constexpr auto cells(const std::array<std::string_view, N>& names) {
    std::array<Cell<Width>, N> padded{};
    for (std::size_t i = 0; i < N; ++i)
        padded[i] = Cell<Width>(names[i]);
    return padded;
}

// The status column by framing; the check sum column's two parts, the rule
// and the verdict, by their values.
inline constexpr auto StatusCells = cells<Columns[Status].width>(std::to_array(FramingNames));
inline constexpr std::size_t RuleWidth = 14;
inline constexpr auto RuleCells = cells<RuleWidth>(RuleListingNames);
inline constexpr std::size_t VerdictWidth = Columns[Checksum].width - RuleWidth - 1;
inline constexpr auto VerdictCells = cells<VerdictWidth>(std::to_array(VerdictNames));

// The cells, unpadded. A device below 0, an empty model or maker, and no
// rule are "-".
std::string deviceText(int device);
std::string modelText(const ShortBytes& model);
// "roland good"
std::string checksumText(ChecksumRule rule, ChecksumVerdict verdict);
// The first bytes, at most eight, in groups of two: "F043 7072 1201 0245".
std::string firstBytesText(const std::uint8_t* head, std::size_t size);
inline constexpr std::size_t FirstBytesShown = 8;
// "Yamaha, Electone HS Series", "unknown 6C", "-"
std::string makerText(const ShortBytes& maker, const char* makerName, const char* modelName);
// What the maker column adds for a bad check sum: " (stored 3B, expected
// 3A)", or its reason in brackets; nothing otherwise.
std::string checksumNote(const catalog::Checksum& checksum);
// The maker column: makerText then checksumNote.
std::string makerColumnText(const ShortBytes& maker, const char* makerName, const char* modelName,
                            const catalog::Checksum& checksum);

// The bytes that identify a message, F0 on: its maker ID, then its device
// byte, or its model ID, which stands at offset 3 whether or not a device
// byte comes before it (Yamaha's F0 43 70 72, Korg's F0 42 3n model).
constexpr std::size_t identifyingBytes(std::size_t makerSize, bool device, std::size_t modelSize) {
    if (modelSize > 0)
        return 3 + modelSize;
    return 1 + makerSize + (makerSize > 0 && device ? 1 : 0);
}

// The note written at `to`, for the listing's own buffer; returns its end.
// At most NoteSize characters, or the reason's length and three more.
inline constexpr std::size_t NoteSize = 25;
char* writeChecksumNote(const catalog::Checksum& checksum, char* to);

} // namespace pennovar::catalog::text
