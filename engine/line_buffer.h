// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pennovar {

// The numbers below 1000, nearly every exclusive's size, each with its line
// end in four bytes to copy whole, and how many of them count: writing one
// does not branch on its number of digits.
struct ShortNumbers {
    char text[1000][4] = {};
    std::uint8_t length[1000] = {};

    constexpr ShortNumbers() {
        for (unsigned n = 0; n < 1000; ++n) {
            char* to = text[n];
            if (n >= 100)
                *to++ = static_cast<char>('0' + n / 100);
            if (n >= 10)
                *to++ = static_cast<char>('0' + n / 10 % 10);
            *to++ = static_cast<char>('0' + n % 10);
            *to++ = '\n';
            length[n] = static_cast<std::uint8_t>(to - text[n]);
        }
    }
};
inline constexpr ShortNumbers ShortNumberLines;

// Characters a number and its line end may need.
constexpr std::size_t NumberLineRoom = 21;

// The two-digit pairs "00" to "99", for numbers of four digits.
struct DigitPairs {
    char text[100][2] = {};

    constexpr DigitPairs() {
        for (unsigned n = 0; n < 100; ++n) {
            text[n][0] = static_cast<char>('0' + n / 10);
            text[n][1] = static_cast<char>('0' + n % 10);
        }
    }
};
inline constexpr DigitPairs DigitPairTexts;

// Numbers below this are written from the tables, without a call.
constexpr std::uint64_t ShortNumberLimit = 10000;

// A number below ShortNumberLimit in decimal and a line end at `to`, which
// has NumberLineRoom characters; returns their end.
inline char* formatShortNumberLineEnd(char* to, std::uint64_t number) {
    if (number < 1000) {
        std::memcpy(to, ShortNumberLines.text[number], sizeof ShortNumberLines.text[number]);
        return to + ShortNumberLines.length[number];
    }
    std::memcpy(to, DigitPairTexts.text[number / 100], 2);
    std::memcpy(to + 2, DigitPairTexts.text[number % 100], 2);
    to[4] = '\n';
    return to + 5;
}

// Any number in decimal and a line end at `to`, which has NumberLineRoom
// characters; returns their end.
inline char* formatNumberLineEnd(char* to, std::uint64_t number) {
    if (number < ShortNumberLimit)
        return formatShortNumberLineEnd(to, number);
    to = std::to_chars(to, to + NumberLineRoom, number).ptr;
    *to++ = '\n';
    return to;
}

// The characters copied for a number line's text, at least its length.
constexpr std::size_t LineTextBlock = 48;

// The texts the scan writes a number after, one line per exclusive, each
// padded to LineTextBlock characters so that it is copied as one block.
struct NumberLineText {
    std::string_view text;
    char padded[LineTextBlock];
};
inline constexpr NumberLineText NumberLineTexts[] = {
    {"Count 1     This Exclusive Size = ", "Count 1     This Exclusive Size = "},
    {"Count 2     This Exclusive Size = ", "Count 2     This Exclusive Size = "},
};
static_assert(NumberLineTexts[0].text.size() < LineTextBlock &&
              NumberLineTexts[1].text.size() < LineTextBlock);
// Both as long, so that the number's place does not depend on which.
constexpr std::size_t NumberLineTextSize = NumberLineTexts[0].text.size();
static_assert(NumberLineTexts[1].text.size() == NumberLineTextSize);

// The characters a number line may need: its text's block, the number and a
// line end.
constexpr std::size_t NumberLineTextRoom = LineTextBlock + NumberLineRoom;

// NumberLineTexts[text] at `to`, which has NumberLineTextRoom characters;
// returns where its number goes.
inline char* startNumberLine(char* to, std::uint8_t text) {
    std::memcpy(to, NumberLineTexts[text].padded, LineTextBlock);
    return to + NumberLineTextSize;
}

// A console's output buffer that the scan may write its lines into itself,
// one per exclusive, instead of calling the console for each. Only a console
// that merely keeps what it is given lends one: while the scan writes there,
// nothing else runs and nothing looks at the session or the file.
//
// A buffer holds the lines as text, or as records of eight bytes each (the
// text's place in NumberLineTexts in the top byte, the number below), for a
// console that shows only the last few lines and keeps the rest aside: a
// record is a fifth of a line's text.
class LineBuffer {
public:
    enum class Form { Text, Records };
    static constexpr std::size_t RecordSize = 8;
    static constexpr int NumberBits = 56; // every size a file can give

    // NumberLineTexts[text], the number in decimal, a line end.
    void numberLine(std::uint8_t text, std::uint64_t number) {
        char* to = room(lineRoom());
        to = form_ == Form::Records ? putRecord(to, text, number)
                                    : formatNumberLineEnd(startNumberLine(to, text), number);
        used_ = static_cast<std::size_t>(to - data_);
    }
    // For a writer of many lines at once: its form, where the next line goes,
    // and the last place where one fits without makeRoom. A writer that
    // wrote up to `to` says so with wrote().
    Form form() const noexcept { return form_; }
    char* cursor() const noexcept { return data_ + used_; }
    const char* lastLinePlace() const noexcept { return data_ + (capacity_ - lineRoom()); }
    void wrote(const char* to) noexcept { used_ = static_cast<std::size_t>(to - data_); }

    // The scan is done writing for now: a console that keeps the lines
    // apart from its other text takes them in.
    virtual void settle() {}
    // The scan wrote a line after a long search: a console that shows its
    // lines as they come may take them in now, and let waiting messages
    // through, when it has not done so for a while.
    virtual void pace() {}

    // A record, put at `to` (returning its end), and its parts.
    static char* putRecord(char* to, std::uint8_t text, std::uint64_t number) {
        const std::uint64_t record = std::uint64_t{text} << NumberBits | number;
        std::memcpy(to, &record, RecordSize);
        return to + RecordSize;
    }
    static std::uint8_t recordText(std::uint64_t record) {
        return static_cast<std::uint8_t>(record >> NumberBits);
    }
    static std::uint64_t recordNumber(std::uint64_t record) {
        return record & ((std::uint64_t{1} << NumberBits) - 1);
    }

protected:
    // `capacity` holds at least one line: NumberLineTextRoom characters.
    LineBuffer(char* data, std::size_t capacity, Form form = Form::Text)
        : data_(data), capacity_(capacity), form_(form) {}
    ~LineBuffer() = default;
    // Passes on everything kept, leaving the buffer empty.
    virtual void makeRoom() = 0;

    char* data_;
    std::size_t used_ = 0;
    std::size_t capacity_;

private:
    // What one line may need in this buffer's form.
    std::size_t lineRoom() const noexcept {
        return form_ == Form::Records ? RecordSize : NumberLineTextRoom;
    }
    // Room for `need` characters (at most the buffer's size) after what is kept.
    char* room(std::size_t need) {
        if (capacity_ - used_ < need)
            makeRoom();
        return data_ + used_;
    }

    Form form_;
};

} // namespace pennovar
