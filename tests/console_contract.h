// SPDX-License-Identifier: MIT
#pragma once

// The contract every report console keeps, as one suite that each console
// kind instantiates (console_contract_tests.cpp, and the window's console in
// the window's suite). A kind is a class that owns one fresh console and says
// how to read it:
//   ReportConsole& console();
//   std::string shown();  // what the console shows now
//   static std::string shownFor(std::string_view stream);
// where `stream` is what was written in order: text, '\n' for each line end
// and '\f' for each clear. shownFor must not use the console under test.

#include "line_buffer.h"
#include "report_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pennovar::test {

template <class Kind> class ConsoleContract : public testing::Test {
protected:
    void write(std::string_view text) {
        kind.console().write(text);
        stream.append(text);
    }
    void lineEnd() {
        kind.console().lineEnd();
        stream.push_back('\n');
    }
    void clear() {
        kind.console().clear();
        stream.push_back('\f');
    }
    // Written by the console's own number or hex form; `text` is what it must give.
    template <class Write> void writeAs(const std::string& text, Write&& writeTo) {
        writeTo(kind.console());
        stream += text;
    }
    // Reports only the first difference: the texts run to megabytes.
    void expectShown(const std::string& where) {
        const std::string shown = kind.shown();
        const std::string expected = Kind::shownFor(stream);
        if (shown == expected)
            return;
        std::size_t at = 0;
        while (at < shown.size() && at < expected.size() && shown[at] == expected[at])
            ++at;
        const std::size_t from = at < 40 ? 0 : at - 40;
        ADD_FAILURE() << where << ": shown " << shown.size() << " characters, expected "
                      << expected.size() << "; first difference at " << at << "\n  shown:    \""
                      << shown.substr(from, 80) << "\"\n  expected: \"" << expected.substr(from, 80)
                      << "\"";
    }

    Kind kind;
    std::string stream;
};

TYPED_TEST_SUITE_P(ConsoleContract);

// The dump form spelled out on its own, not through the formatter.
inline std::string dumpOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

TYPED_TEST_P(ConsoleContract, TextShowsAsWrittenAtAnyLength) {
    this->write("Total File Size = ");
    this->write("");
    this->write("13");
    this->lineEnd();
    // Past the width of a screen row and past the report tool's buffer.
    for (const std::size_t length : {79u, 80u, 81u, 65535u, 65536u, 65537u, 200000u}) {
        this->write(std::string(length, static_cast<char>('a' + length % 26)));
        this->lineEnd();
        this->expectShown("after a line of " + std::to_string(length));
    }
    this->write("left open");
    this->kind.console().flush();
    this->expectShown("after a flushed open line");
}

TYPED_TEST_P(ConsoleContract, NumbersInDecimalAndNumberLinesWhole) {
    // The short numbers the report tool copies from a table, and longer ones.
    constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t numbers[] = {0, 1, 9, 10, 99, 100, 999, 1000, 1001, 65536, Largest};
    for (const std::uint64_t n : numbers) {
        this->writeAs(
            "Count 1     This Exclusive Size = " + std::to_string(n) + "\n",
            [n](ReportConsole& c) { c.writeNumberLine("Count 1     This Exclusive Size = ", n); });
    }
    this->expectShown("after number lines");
    for (const std::int64_t n :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-2147483648LL},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        this->writeAs(std::to_string(n), [n](ReportConsole& c) { c.writeInt(n); });
        this->write(" ");
    }
    this->writeAs("18446744073709551615", [](ReportConsole& c) {
        c.writeUnsigned(std::numeric_limits<std::uint64_t>::max());
    });
    this->lineEnd();
    this->expectShown("after signed and unsigned numbers");
    // A number line that meets the end of the report tool's buffer at every
    // place, and one whose text alone is longer than the buffer.
    for (std::size_t before = 65536 - 40; before <= 65536; ++before) {
        this->write(std::string(before, '.'));
        this->writeAs("size = 1234567\n",
                      [](ReportConsole& c) { c.writeNumberLine("size = ", 1234567); });
        this->writeAs("size = 42\n", [](ReportConsole& c) { c.writeNumberLine("size = ", 42); });
    }
    const std::string longText(70000, 'n');
    this->writeAs(longText + "7\n", [&](ReportConsole& c) { c.writeNumberLine(longText, 7); });
    this->expectShown("after number lines at the buffer's end");
}

TYPED_TEST_P(ConsoleContract, HexBytesAcrossBufferSizes) {
    std::vector<std::uint8_t> everyValue;
    for (int v = 0; v < 256; ++v)
        everyValue.push_back(static_cast<std::uint8_t>(v));
    std::string pairs;
    for (const std::uint8_t b : everyValue) {
        const std::string dump = dumpOf({b});
        pairs += dump.substr(0, 2);
        this->kind.console().writeHex(b);
    }
    this->stream += pairs;
    this->lineEnd();
    this->writeAs(dumpOf(everyValue), [&](ReportConsole& c) {
        for (const std::uint8_t b : everyValue)
            c.writeHexByte(b);
    });
    this->lineEnd();
    this->expectShown("after every value by writeHex and writeHexByte");

    // Counts about the window's blocks of 256 and the report tool's buffer
    // of 65536 characters (21845 dump bytes and one character), each after
    // text that leaves 0, 1 and 2 characters over.
    for (const std::size_t count :
         {0u, 1u, 2u, 255u, 256u, 257u, 512u, 21845u, 21846u, 21847u, 43691u, 100000u}) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + count);
        for (const std::size_t over : {0u, 1u, 2u}) {
            this->write(std::string(over, '>'));
            this->writeAs(dumpOf(bytes),
                          [&](ReportConsole& c) { c.writeHexBytes(bytes.data(), count); });
            this->lineEnd();
            this->expectShown(std::to_string(count) + " bytes after " + std::to_string(over));
        }
    }
}

TYPED_TEST_P(ConsoleContract, LineEndsEndEachLineOnce) {
    this->lineEnd();
    this->write("one");
    this->lineEnd();
    this->lineEnd();
    this->write("two");
    this->lineEnd();
    this->expectShown("after empty lines");
    // More lines than a screen holds.
    for (int i = 0; i < 60; ++i) {
        this->write("line " + std::to_string(i));
        this->lineEnd();
    }
    this->expectShown("after many lines");
    // A row written to its last column, then ended.
    this->write(std::string(80, 'w'));
    this->lineEnd();
    this->write("after");
    this->expectShown("after a full row");
}

TYPED_TEST_P(ConsoleContract, ClearStartsAfreshAndLosesNothingWrittenAfter) {
    this->clear();
    this->expectShown("after a first clear");
    for (int i = 0; i < 30; ++i) {
        this->write("before " + std::to_string(i));
        this->lineEnd();
    }
    this->write("open");
    this->clear();
    this->write(" File Requested = ");
    this->write("REG01.EVT");
    this->lineEnd();
    this->writeAs("F0 43 ", [](ReportConsole& c) {
        const std::uint8_t bytes[] = {0xF0, 0x43};
        c.writeHexBytes(bytes, 2);
    });
    this->expectShown("after a clear mid-line");
    this->clear();
    this->clear();
    this->expectShown("after two clears");
}

// Lines given as a block, or written into a lent buffer, show as the same
// lines written one by one: after text left open, across screens, with rows
// that wrap, and before and after other writes.
TYPED_TEST_P(ConsoleContract, LinesInBlocksShowAsTheLinesOneByOne) {
    std::string block;
    for (int i = 0; i < 200; ++i) {
        block += "Count " + std::to_string(i % 2 + 1) +
                 "     This Exclusive Size = " + std::to_string(i * 37) + "\n";
        if (i == 150)
            block += std::string(80, 'r') + "\n" + std::string(130, 'w') + "\n\n";
    }
    for (const std::size_t lines : {std::size_t{1}, std::size_t{23}, std::size_t{24},
                                    std::size_t{25}, std::size_t{26}, std::size_t{204}}) {
        std::size_t cut = 0;
        for (std::size_t n = 0; n < lines; ++n)
            cut = block.find('\n', cut) + 1;
        const std::string part = block.substr(0, cut);
        this->write("open ");
        this->writeAs(part, [&](ReportConsole& c) { c.writeLines(part); });
        this->expectShown(std::to_string(lines) + " lines after open text");
        this->writeAs(part + "tail", [&](ReportConsole& c) { c.writeLines(part + "tail"); });
        this->lineEnd();
        this->expectShown(std::to_string(lines) + " lines and an open one");
    }
    if (LineBuffer* lent = this->kind.console().lineBuffer()) {
        this->write("before ");
        // A line at a time, as the scan writes them, and more than fits at
        // once; numbers of every length.
        std::uint64_t number = 0;
        for (int line = 0; line < 200000; ++line) {
            const auto text = static_cast<std::uint8_t>(line % 2);
            lent->numberLine(text, number);
            this->stream.append(std::string(NumberLineTexts[text].text) + std::to_string(number) +
                                "\n");
            number = number * 3 + 1;
            if (number >= std::uint64_t{1} << LineBuffer::NumberBits)
                number = static_cast<std::uint64_t>(line);
        }
        lent->settle();
        this->expectShown("lines from the lent buffer");
        this->write("after");
        this->lineEnd();
        this->expectShown("a line after the lent buffer's");
    }
}

REGISTER_TYPED_TEST_SUITE_P(ConsoleContract, TextShowsAsWrittenAtAnyLength,
                            NumbersInDecimalAndNumberLinesWhole, HexBytesAcrossBufferSizes,
                            LineEndsEndEachLineOnce, ClearStartsAfreshAndLosesNothingWrittenAfter,
                            LinesInBlocksShowAsTheLinesOneByOne);

// The text a console that keeps everything shows: the stream, clears left out.
inline std::string withoutClears(std::string_view stream) {
    std::string text;
    for (const char c : stream) {
        if (c != '\f')
            text.push_back(c);
    }
    return text;
}

} // namespace pennovar::test
