// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pennovar {

// A console's output buffer that the scan may write its lines into itself,
// one per exclusive, instead of calling the console for each. Only a console
// that merely keeps what it is given lends one: while the scan writes there,
// nothing else runs and nothing looks at the session or the file.
class LineBuffer {
public:
    // Room for `need` characters (at most the buffer's size) after what is kept.
    char* room(std::size_t need) {
        if (capacity_ - used_ < need)
            makeRoom();
        return data_ + used_;
    }
    // Keeps what was written from room() up to `end`.
    void keep(char* end) { used_ = static_cast<std::size_t>(end - data_); }
    // The scan is done writing for now: a console that keeps the lines
    // apart from its other text takes them in.
    virtual void settle() {}

protected:
    LineBuffer(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    ~LineBuffer() = default;
    // Passes on everything kept, leaving the buffer empty.
    virtual void makeRoom() = 0;

    char* data_;
    std::size_t used_ = 0;
    std::size_t capacity_;
};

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

// The number in decimal and a line end at `to`, which has NumberLineRoom
// characters; returns their end.
inline char* formatNumberLineEnd(char* to, std::uint64_t number) {
    if (number < 1000) {
        std::memcpy(to, ShortNumberLines.text[number], sizeof ShortNumberLines.text[number]);
        return to + ShortNumberLines.length[number];
    }
    to = std::to_chars(to, to + NumberLineRoom, number).ptr;
    *to++ = '\n';
    return to;
}

} // namespace pennovar
