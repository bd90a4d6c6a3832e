// SPDX-License-Identifier: MIT
#pragma once

#include "arch.h"

#include <cstdint>
#include <cstring>

namespace pennovar::kernels {

// Four bytes as eight upper-case hex digits in memory order.
constexpr std::uint64_t hexDigits(std::uint32_t bytes) {
    std::uint64_t x = bytes;
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    // Each byte's high digit first.
    x = (x >> 4 & 0x000F000F000F000Fu) | (x & 0x000F000F000F000Fu) << 8;
    // 0-9 to '0'-'9', 10-15 to 'A'-'F': seven more where adding six carries.
    const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    return x + 0x3030303030303030u + letters * 7;
}

// The eight bytes at `bytes` as sixteen upper-case hex digits in memory
// order: the first four bytes' in halves[0], the last four's in halves[1].
// SSE2 is part of every x86-64, so this needs no choice among variants.
[[gnu::always_inline]] inline void hexDigitsOfEight(const std::uint8_t* bytes,
                                                    std::uint64_t halves[2]) {
#if PENNOVAR_X86_64
    // The sixteen digits at once: each byte's two halves side by side, then
    // 0-9 to '0'-'9' and 10-15 to 'A'-'F'.
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i digits = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(eight, 4), low4),
                                             _mm_and_si128(eight, low4));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    const __m128i text = _mm_add_epi8(_mm_add_epi8(digits, _mm_set1_epi8('0')), letters);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), text);
#else
    std::uint32_t quarters[2];
    std::memcpy(quarters, bytes, 8);
    halves[0] = hexDigits(quarters[0]);
    halves[1] = hexDigits(quarters[1]);
#endif
}

} // namespace pennovar::kernels
