// SPDX-License-Identifier: MIT
#include "message_groups.h"

#include "embedded_text.h"

#include <algorithm>

namespace pennovar::ui {

// Decides which embedded file holds a row of the flat table, and where groups and loose rows stand
// on the top level. fileBegun() and fileEnded() collect the files as they are read; arrange() then
// sorts the rows into them with fileAt() and fills the four tables that the getters answer from
// until it runs again. Files have to come in ascending order of offset, since fileAt() searches
// them by halves. groupText() writes the line a group shows.
void MessageGroups::fileBegun(const catalog::EmbeddedFile& file) {
    files_.push_back(file);
    ended_.push_back(false);
}

void MessageGroups::fileEnded(const catalog::EmbeddedFile& file) {
    // Its header was reported first; a file ended unannounced is taken too.
    if (files_.empty() || files_.back().number != file.number || ended_.back())
        fileBegun(file);
    // The second report replaces the first, and its end counts from here on: fileAt() looks at the
    // end only once ended_ is true.
    files_.back() = file;
    ended_.back() = true;
}

void MessageGroups::clear() {
    *this = MessageGroups();
}

int MessageGroups::fileAt(std::uint64_t offset) const {
    // Finds the first file that begins past the offset; the one before it is the only candidate.
    // With files from 100 to 200 and from 300 to 400, offset 250 leads to the first, where 250 <
    // 200 fails, so the answer is -1.
    const auto after = std::upper_bound(
        files_.begin(), files_.end(), offset,
        [](std::uint64_t at, const catalog::EmbeddedFile& f) { return at < f.offset; });
    if (after == files_.begin())
        return -1;
    const auto file = static_cast<std::size_t>(after - files_.begin() - 1);
    return !ended_[file] || offset < files_[file].end ? static_cast<int>(file) : -1;
}

void MessageGroups::arrange(const std::vector<std::uint64_t>& rowOffsets, bool fileOrder,
                            bool filtered) {
    const std::size_t files = files_.size();
    rows_.assign(files, {});
    topRowOfFile_.assign(files, -1);
    places_.assign(rowOffsets.size(), {});
    top_.clear();
    std::vector<int> fileOfRow(rowOffsets.size());
    for (std::size_t row = 0; row < rowOffsets.size(); ++row) {
        fileOfRow[row] = fileAt(rowOffsets[row]);
        if (fileOfRow[row] >= 0) {
            auto& members = rows_[static_cast<std::size_t>(fileOfRow[row])];
            // The member count before the row is added is its row in the group: 0 for the first.
            places_[row] = {fileOfRow[row], static_cast<int>(members.size())};
            members.push_back(static_cast<std::uint32_t>(row));
        }
    }
    const auto place = [this](std::size_t file) {
        topRowOfFile_[file] = static_cast<int>(top_.size());
        top_.push_back({true, static_cast<std::uint32_t>(file)});
    };
    // Files without rows, when they are shown at all.
    std::size_t nextEmpty = 0;
    // nextEmpty only moves forward, so a file is looked at once. With rows at offsets 10 and 120,
    // an empty file at 50 and a file from 100 to 200, the top level becomes the first row, the
    // empty file, then the group of the second row.
    const auto placeEmptyBefore = [&](std::uint64_t offset) {
        for (; nextEmpty < files && files_[nextEmpty].offset <= offset; ++nextEmpty)
            if (!filtered && rows_[nextEmpty].empty())
                place(nextEmpty);
    };
    for (std::size_t row = 0; row < rowOffsets.size(); ++row) {
        if (fileOrder)
            placeEmptyBefore(rowOffsets[row]);
        const int file = fileOfRow[row];
        if (file < 0) {
            places_[row] = {-1, static_cast<int>(top_.size())};
            top_.push_back({false, static_cast<std::uint32_t>(row)});
        } else if (topRowOfFile_[static_cast<std::size_t>(file)] < 0) {
            place(static_cast<std::size_t>(file));
        }
    }
    // In file order this adds the empty files behind the last row. When sorted, nextEmpty is still
    // 0, so it adds all the empty ones, unless filtered.
    placeEmptyBefore(UINT64_MAX);
}

MessageGroups::Place MessageGroups::placeOf(std::uint32_t flatRow) const {
    return flatRow < places_.size() ? places_[flatRow] : Place{};
}

std::string groupText(const catalog::EmbeddedFile& file, bool ended, std::size_t shown) {
    const std::string where =
        "embedded MIDI file " + std::to_string(file.number) + " at " + std::to_string(file.offset);
    if (!ended)
        return "Reading " + where;
    // What tells the slots apart first; the window may be narrower than the line.
    std::string text = "\"" + file.trackName + "\"";
    if (!file.noteOn)
        text += ", empty slot";
    if (file.cut)
        text += ", cut by the end of the file";
    text += ", " + std::to_string(shown) + (shown == 1 ? " message" : " messages") + " - " + where +
            ", " + std::to_string(file.end - file.offset) + " bytes";
    const std::string details = catalog::embeddedDetails(file);
    // rfind() from position 0 tests only how the details begin; those starting with "chunks " are
    // set off by a semicolon.
    if (!details.empty())
        text += (details.rfind("chunks ", 0) == 0 ? "; " : ", ") + details;
    return text;
}

} // namespace pennovar::ui
