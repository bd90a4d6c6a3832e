#include "session.h"

#include "errors.h"

#include <charconv>
#include <cstdint>

namespace pennovar {

void Session::ResetDisplay() {
    console.clear();
    fields.setEditText(EditField::Edit1, "0");
    fields.setEditText(EditField::Edit2, "0");
    fields.setCaption(CaptionField::Label15, "Analysis Pending");
    fields.setDelBtnVisible(false);
}

void Session::RequestFile() {
    state.FlashTicks = 0;
    fields.setButton1Colour(Colour::Red);
    fields.setTimer1Enabled(true);
}

void Session::Timer1Timer() {
    fields.setButton1Colour(fields.button1Colour() == Colour::Green ? Colour::Red : Colour::Green);
    ++state.FlashTicks;
    if (state.FlashTicks > 5)
        fields.setTimer1Enabled(false);
    if (state.FlashTicks > 5)
        fields.setButton1Colour(Colour::Green);
}

bool Session::FileGuard() {
    if (!state.FileOpen) {
        RequestFile();
        return false;
    }
    return true;
}

void Session::FormActivate() {
    state.BiggestStart = 0;
}

std::int32_t parseCount(const std::string& text) {
    // A sign and decimal digits that fit 32 bits, nothing else.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || ptr != last || (text[0] == '+' && *first == '-'))
        throw ConversionError(text);
    return value;
}

std::int32_t Session::countValue(EditField field) const {
    return parseCount(fields.editText(field));
}

namespace {

// Adds one to plain decimal text in place, as parsing and printing would;
// false for any text it leaves to the full conversion (signs, leading zeros,
// values near the 32-bit limit, no number).
bool incrementPlainDecimal(std::string& text) {
    const std::size_t length = text.size();
    if (length == 0 || length > 9 || (text[0] == '0' && length > 1))
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    for (std::size_t i = length; i-- > 0;) {
        if (text[i] != '9') {
            ++text[i];
            return true;
        }
        text[i] = '0';
    }
    text.insert(text.begin(), '1');
    return true;
}

} // namespace

void Session::IncrementCount(EditField field) {
    std::string text = fields.editText(field);
    if (incrementPlainDecimal(text)) {
        fields.setEditText(field, text);
        return;
    }
    const std::int32_t value = parseCount(text);
    // 32-bit integer arithmetic: the maximum plus one turns to the minimum.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, next).ptr;
    fields.setEditText(field, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

std::string nameWithoutFolder(const std::string& path) {
    const auto cut = path.find_last_of("\\:/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace pennovar
