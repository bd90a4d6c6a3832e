// SPDX-License-Identifier: MIT
#include "message_text.h"

#include "hex_text.h"

#include <cstring>

namespace pennovar::catalog::text {

// Builds the listing's header and the text of single message cells from catalogue values. Cells
// come back unpadded; only the header applies the column widths. The bad check sum's note is
// written by one routine into a raw buffer, and the string form makes room, calls that routine and
// trims to the end it returns, so both give the same characters.
std::string listingHeader() {
    std::string line;
    for (int i = 0; i < ListedColumns; ++i) {
        const Column& column = Columns[i];
        const std::size_t length = std::strlen(column.name);
        // "length" in a width of 7 gets one blank. Width 0 must give none: the unsigned
        // subtraction would wrap to a huge count.
        const std::size_t pad = column.width > length ? column.width - length : 0;
        if (column.right)
            line.append(pad, ' ');
        line += column.name;
        if (i + 1 < ListedColumns) {
            if (!column.right)
                line.append(pad, ' ');
            line += ' ';
        }
    }
    return line;
}

std::string deviceText(int device) {
    return device < 0 ? "-" : std::to_string(device);
}

std::string modelText(const ShortBytes& model) {
    return model.empty() ? "-" : hexText(model.bytes, model.size, 8);
}

std::string checksumText(ChecksumRule rule, ChecksumVerdict verdict) {
    if (rule == ChecksumRule::None)
        return "-";
    return std::string(RuleListingNames[static_cast<std::size_t>(rule)]) + ' ' +
           std::string(VerdictNames[static_cast<std::size_t>(verdict)]);
}

std::string firstBytesText(const std::uint8_t* head, std::size_t size) {
    return hexText(head, size < FirstBytesShown ? size : FirstBytesShown, 2);
}

std::string makerText(const ShortBytes& maker, const char* makerName, const char* modelName) {
    std::string text;
    if (maker.empty())
        text = "-";
    else if (makerName)
        text = makerName;
    else
        text = "unknown " + hexText(maker.bytes, maker.size);
    if (modelName) {
        text += ", ";
        text += modelName;
    }
    return text;
}

char* writeChecksumNote(const catalog::Checksum& c, char* to) {
    if (c.verdict != ChecksumVerdict::Bad)
        return to;
    // A reason takes precedence: the stored and expected values are then not looked at.
    if (c.reason) {
        const std::size_t length = std::strlen(c.reason);
        *to++ = ' ';
        *to++ = '(';
        std::memcpy(to, c.reason, length);
        to += length;
        *to++ = ')';
        return to;
    }
    // A negative value has no byte to show, so even a bad verdict can leave the note empty.
    if (c.stored < 0 || c.expected < 0)
        return to;
    char note[] = " (stored XX, expected XX)";
    static_assert(sizeof note - 1 == NoteSize);
    // The two XX pairs begin at indexes 9 and 22; rewording the note moves them.
    formatHex(static_cast<std::uint8_t>(c.stored), note + 9);
    formatHex(static_cast<std::uint8_t>(c.expected), note + 22);
    std::memcpy(to, note, NoteSize);
    return to + NoteSize;
}

std::string checksumNote(const catalog::Checksum& c) {
    // The writer checks no bounds, so room comes first: a 30-character reason needs 33, a
    // 10-character one still gets 25.
    const std::size_t reason = c.reason ? std::strlen(c.reason) + 3 : 0;
    std::string note(reason > NoteSize ? reason : NoteSize, ' ');
    note.resize(static_cast<std::size_t>(writeChecksumNote(c, note.data()) - note.data()));
    return note;
}

std::string makerColumnText(const ShortBytes& maker, const char* makerName, const char* modelName,
                            const catalog::Checksum& checksum) {
    return makerText(maker, makerName, modelName) + checksumNote(checksum);
}

} // namespace pennovar::catalog::text
