// SPDX-License-Identifier: MIT
#include "session.h"

#include "errors.h"

#include <charconv>
#include <cstdint>

namespace pennovar {

// Holds the steps the handlers share: resetting the display, asking for a file, reading the count
// fields and answering from what an earlier scan learnt. FileGuard comes first in a handler that
// reads the file; with none open it starts the button's flash, which flashFileButton carries on
// tick by tick until it stops the timer. State passes between these steps through SharedState and
// the window's fields.
void Session::ResetDisplay() {
    console.clear();
    fields.setEditText(EditField::Starts, "0");
    fields.setEditText(EditField::Ends, "0");
    fields.setCaption(CaptionField::Status, "Analysis Pending");
    fields.setEraseButtonVisible(false);
}

void Session::RequestFile() {
    state.FlashTicks = 0;
    fields.setFileButtonColour(Colour::Red);
    fields.setFlashTimerEnabled(true);
}

void Session::flashFileButton() {
    fields.setFileButtonColour(fields.fileButtonColour() == Colour::Green ? Colour::Red
                                                                          : Colour::Green);
    ++state.FlashTicks;
    if (state.FlashTicks > 5)
        fields.setFlashTimerEnabled(false);
    // RequestFile starts on red, so the sixth tick switches to red again; green is set here so
    // that the flash ends on it.
    if (state.FlashTicks > 5)
        fields.setFileButtonColour(Colour::Green);
}

bool Session::FileGuard() {
    if (!state.FileOpen) {
        RequestFile();
        return false;
    }
    return true;
}

void Session::forgetBiggestStart() {
    state.BiggestStart = 0;
}

std::int64_t parseCount(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // An empty text or a lone "+" is caught before *first is read. The last test refuses "+-5",
    // which from_chars would take as -5.
    if (first == last || ec != std::errc() || ptr != last || (text[0] == '+' && *first == '-'))
        throw ConversionError(text);
    return value;
}

std::int64_t Session::countValue(EditField field) const {
    return parseCount(fields.editText(field));
}

bool Session::knowsOpenFile() const {
    return knownExclusive && state.SourceFile.isOpen() &&
           state.SourceFile.identity() == knownExclusive->file;
}

bool Session::knownFreeOfEnds(std::uint64_t from, std::uint64_t to) const {
    if (!knownExclusive)
        return false;
    const KnownExclusive& known = *knownExclusive;
    // With start 100 and size 10 the F7 is at 109: [100, 109) is free of it, [100, 110) is not.
    const std::uint64_t end = known.start + known.size - 1; // the F7's offset
    return known.size > 0 && from >= known.start && from <= to && to <= end && knowsOpenFile();
}

std::string nameWithoutFolder(const std::string& path) {
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace pennovar
