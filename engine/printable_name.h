// SPDX-License-Identifier: MIT
#pragma once

#include "hex_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pennovar {

namespace printable_detail {

// The length of the valid UTF-8 sequence at text[at] (a byte of 80 or
// more), or 0 when none starts there: no overlong forms, no surrogates,
// nothing past U+10FFFF.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length;
    std::uint8_t secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    if (byte(at + 1) < secondLow || byte(at + 1) > secondHigh)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

inline void appendEscaped(std::string& to, std::uint8_t byte) {
    char digits[2];
    formatLowerHex(byte, digits);
    to += "\\x";
    to.append(digits, 2);
}

} // namespace printable_detail

// A file name, or a message that holds one, made safe to print as text: a
// name can hold any byte but '/' and NUL, and printed as it stands it could
// move a terminal's cursor or recolour it. Every control character becomes
// \xHH, byte by byte: C0 (00-1F), DEL (7F), C1 as UTF-8 (U+0080-U+009F, so
// \xc2\x9b) and the bytes 80-9F that are not part of valid UTF-8, which an
// 8-bit terminal takes as C1. Everything else, valid UTF-8 such as "Größe"
// included, is kept. A backslash is kept too, so ordinary names read as
// before; "\x1b" in a report may therefore also be those four characters.
// Every front end prints names through this one function, so the window's
// report and the report tool's output stay the same text.
inline std::string printableName(std::string_view text) {
    using namespace printable_detail;
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscaped(printable, byte);
            ++at;
        } else if (byte < 0x80) {
            printable += text[at++];
        } else if (const std::size_t length = utf8SequenceLength(text, at); length > 0) {
            // U+0080-U+009F is C2 followed by 80-9F.
            const bool c1 = byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) <= 0x9F;
            for (std::size_t i = 0; i < length; ++i) {
                if (c1)
                    appendEscaped(printable, static_cast<std::uint8_t>(text[at + i]));
                else
                    printable += text[at + i];
            }
            at += length;
        } else {
            if (byte <= 0x9F)
                appendEscaped(printable, byte);
            else
                printable += text[at];
            ++at;
        }
    }
    return printable;
}

} // namespace pennovar
