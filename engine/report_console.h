// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pennovar {

class LineBuffer;

// Where reports go: the console window of the desktop program, standard
// output of the report tool, or a string in the tests.
class ReportConsole {
public:
    virtual ~ReportConsole() = default;

    // Text without ending the line.
    virtual void write(std::string_view text) = 0;
    virtual void lineEnd() = 0;
    // Shows a line that stays open.
    virtual void flush() = 0;
    // Blanks the whole screen and puts the cursor top left.
    virtual void clear() = 0;

    void writeInt(std::int64_t value);
    void writeUnsigned(std::uint64_t value);
    // Two upper-case hexadecimal digits (hex_text.h makes every hex form).
    void writeHex(std::uint8_t value);
    // The dump form: two digits and a blank, shown at once.
    void writeHexByte(std::uint8_t value);
    // Several bytes in the dump form: the text of writeHexByte for each. An
    // override may write them in blocks and flush once per block instead of
    // once per byte where that shows the same: the report tool's flush does
    // nothing, and the window's console lets waiting messages through at most
    // once every few milliseconds in any case.
    virtual void writeHexBytes(const std::uint8_t* bytes, std::size_t count);
    // The text, the number in decimal, then a line end. The scan writes one
    // such line per exclusive, so a console may take it in one piece.
    virtual void writeNumberLine(std::string_view text, std::uint64_t number);
    // Whole lines at once, each ended by '\n': the text of write and lineEnd
    // for each (a console may show them without passing through every one).
    virtual void writeLines(std::string_view text);
    // True when nothing is lost if lines reach the console a block at a
    // time through writeLines instead of as each ends, so that a console
    // wrapping this one may gather them.
    virtual bool takesLineBlocks() const { return false; }
    // Of a block given to writeLines, how many of the last lines can change
    // what the console shows; 0 when every line can.
    virtual std::size_t lastLinesShown() const { return 0; }
    // The buffer of a console that only keeps what it is given, lent to the
    // scan for its lines; none by default.
    virtual LineBuffer* lineBuffer() { return nullptr; }
};

// Collects everything written, for the tests and the report tool.
class StringConsole : public ReportConsole {
public:
    void write(std::string_view t) override { text.append(t); }
    void lineEnd() override { text.push_back('\n'); }
    void flush() override { ++flushes; }
    void clear() override { ++clears; }

    std::string text;
    int clears = 0;
    long flushes = 0;
};

} // namespace pennovar
