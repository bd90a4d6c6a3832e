// SPDX-License-Identifier: MIT
#include "embedded_text.h"

#include <cstdio>

namespace pennovar::catalog {

// Puts what was read of an embedded MIDI file into one line of text. The summary quotes the name,
// takes the details whole and adds the marks for an empty or cut file.
std::string beatsPerMinute(std::uint32_t tempo) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 60000000.0 / tempo);
    std::string bpm = text;
    // The decimal point ends this loop, so "120.00" becomes "120." and then "120", never "12".
    while (bpm.back() == '0')
        bpm.pop_back();
    if (bpm.back() == '.')
        bpm.pop_back();
    return bpm;
}

std::string embeddedDetails(const EmbeddedFile& f) {
    std::string text;
    if (f.tempo > 0)
        text += ", tempo " + beatsPerMinute(f.tempo) + " bpm";
    if (f.timeNumerator > 0)
        text += ", " + std::to_string(f.timeNumerator) + "/" + std::to_string(f.timeDenominator);
    for (std::size_t i = 0; i < f.sections.size(); ++i)
        text += (i == 0 ? ", sections " : ", ") + f.sections[i];
    for (std::size_t i = 0; i < f.chunks.size(); ++i)
        text += (i == 0 ? "; chunks " : ", ") + f.chunks[i];
    // Both separators are two characters long, so one cut fits either.
    return text.empty() ? text : text.substr(2); // without the first separator
}

std::string embeddedSummary(const EmbeddedFile& f) {
    std::string text = "\"" + f.trackName + "\"";
    const std::string details = embeddedDetails(f);
    // Details that begin with the chunks have lost their "; " to that cut; it is put back here.
    if (!details.empty())
        text += (details.rfind("chunks ", 0) == 0 ? "; " : ", ") + details;
    if (!f.noteOn)
        text += "; empty";
    if (f.cut)
        text += "; cut by the end of the file";
    return text;
}

} // namespace pennovar::catalog
