// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pennovar {

// The hexadecimal forms every console, listing, table and file name writes,
// made in this one place so that nothing shows a byte differently.

inline constexpr char HexDigits[] = "0123456789ABCDEF";
inline constexpr char LowerHexDigits[] = "0123456789abcdef";

// Two upper-case hexadecimal digits at `to`.
inline void formatHex(std::uint8_t value, char* to) {
    to[0] = HexDigits[value >> 4];
    to[1] = HexDigits[value & 0xF];
}

// Two lower-case digits, for file names and escapes.
inline void formatLowerHex(std::uint8_t value, char* to) {
    to[0] = LowerHexDigits[value >> 4];
    to[1] = LowerHexDigits[value & 0xF];
}

// Characters per byte in the dump form: two digits and a blank.
constexpr std::size_t HexDumpWidth = 3;

// The bytes in the dump form, HexDumpWidth * count characters from `to`;
// returns their end.
inline char* formatHexDump(const std::uint8_t* bytes, std::size_t count, char* to) {
    for (std::size_t i = 0; i < count; ++i) {
        formatHex(bytes[i], to + HexDumpWidth * i);
        to[HexDumpWidth * i + 2] = ' ';
    }
    return to + HexDumpWidth * count;
}

// The bytes with a blank between each `group` of them ("F043 7072" for
// groups of two, "00 20 33" for groups of one); returns the end. At most
// 3 * count characters.
inline char* formatHexGroups(const std::uint8_t* bytes, std::size_t count, std::size_t group,
                             char* to) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && i % group == 0)
            *to++ = ' ';
        formatHex(bytes[i], to);
        to += 2;
    }
    return to;
}

inline std::string hexText(const std::uint8_t* bytes, std::size_t count, std::size_t group = 1) {
    std::string text(count * 3, ' ');
    text.resize(
        static_cast<std::size_t>(formatHexGroups(bytes, count, group, text.data()) - text.data()));
    return text;
}

// A number in upper-case hexadecimal, zeros before it up to `width` digits.
inline std::string hexNumber(std::uint64_t value, std::size_t width = 1) {
    char digits[16];
    std::size_t count = 0;
    do {
        digits[15 - count++] = HexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string text(width > count ? width - count : 0, '0');
    text.append(digits + 16 - count, count);
    return text;
}

inline std::string hexByte(std::uint8_t value) {
    char text[2];
    formatHex(value, text);
    return {text, 2};
}

} // namespace pennovar
