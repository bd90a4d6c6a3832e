// SPDX-License-Identifier: MIT
#pragma once

// The message table's rows grouped by the MIDI files embedded in the file
// (the styles of an Electone registration): each embedded file is one group
// holding its messages; the messages outside any stay as rows of their own.
// Plain arithmetic on the flat table's rows, no Qt: the tree model shows
// what this lays out.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pennovar::ui {

class MessageGroups {
public:
    // An embedded file as reported: when its header is read (its end not yet
    // known), and again after its last chunk. Files come in file order.
    void fileBegun(const catalog::EmbeddedFile& file);
    void fileEnded(const catalog::EmbeddedFile& file);
    void clear();

    const std::vector<catalog::EmbeddedFile>& files() const { return files_; }
    bool empty() const { return files_.empty(); }
    // A file whose end has not been read yet holds every message after its
    // header.
    bool ended(std::size_t file) const { return ended_[file]; }
    // The embedded file holding the message at `offset`, or -1.
    int fileAt(std::uint64_t offset) const;

    // One row of the top level: an embedded file (a group), or a message
    // outside every embedded file, as its row in the flat table.
    struct Item {
        bool group = false;
        std::uint32_t number = 0; // group: the file's number; else the flat row
        bool operator==(const Item&) const = default;
    };

    // Lays out the flat table's rows, given in its order by their messages'
    // offsets. A group stands where its first row stands. A file with no row
    // (a slot with no sysex event) stands in its place by offset in file
    // order (`fileOrder`), after the rest when sorted; when `filtered`, a
    // file none of whose messages is shown is left out, as the filter asks.
    void arrange(const std::vector<std::uint64_t>& rowOffsets, bool fileOrder, bool filtered);

    const std::vector<Item>& top() const { return top_; }
    // The flat rows of a group, in the flat table's order.
    const std::vector<std::uint32_t>& rows(std::size_t file) const { return rows_[file]; }
    // Where a group stands in the top level; -1 when it is left out.
    int topRowOfFile(std::size_t file) const { return topRowOfFile_[file]; }
    // Where a flat row stands: its group (-1: the top level) and its row there.
    struct Place {
        int group = -1;
        int row = -1; // -1: the row is not laid out
    };
    Place placeOf(std::uint32_t flatRow) const;

private:
    std::vector<catalog::EmbeddedFile> files_;
    std::vector<bool> ended_;
    std::vector<Item> top_;
    std::vector<std::vector<std::uint32_t>> rows_;
    std::vector<int> topRowOfFile_;
    std::vector<Place> places_; // by flat row
};

// The one line a group shows: ""User 3", empty slot, 1 message - embedded
// MIDI file 2 at 9040, 387 bytes, tempo 120 bpm, 4/4, sections SInt, Main A".
// `shown`: its messages shown under it.
std::string groupText(const catalog::EmbeddedFile& file, bool ended, std::size_t shown);

} // namespace pennovar::ui
