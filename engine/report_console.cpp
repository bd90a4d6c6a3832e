// SPDX-License-Identifier: MIT
#include "report_console.h"

#include "hex_text.h"

#include <charconv>

namespace pennovar {

// Turns numbers, hex bytes and multi-line text into plain text for a console, by way of the
// virtual write, lineEnd and flush that a derived console supplies. Overriding one of those
// therefore changes what these helpers do too. The 24 characters hold the longest result, the 20
// of -9223372036854775808, so the conversion's error code is not looked at.
void ReportConsole::writeInt(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void ReportConsole::writeUnsigned(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Text after the last '\n' is written but its line stays open: "a\nb" gives write, lineEnd, write.
void ReportConsole::writeLines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            write(text);
            return;
        }
        write(text.substr(0, end));
        lineEnd();
        text.remove_prefix(end + 1);
    }
}

void ReportConsole::writeNumberLine(std::string_view text, std::uint64_t number) {
    write(text);
    writeUnsigned(number);
    lineEnd();
}

void ReportConsole::writeHex(std::uint8_t value) {
    char pair[2];
    formatHex(value, pair);
    write(std::string_view(pair, 2));
}

void ReportConsole::writeHexByte(std::uint8_t value) {
    char dump[HexDumpWidth];
    formatHexDump(&value, 1, dump);
    write(std::string_view(dump, HexDumpWidth));
    flush();
}

void ReportConsole::writeHexBytes(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        writeHexByte(bytes[i]);
}

} // namespace pennovar
