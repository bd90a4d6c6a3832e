// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace pennovar::kernels {

// Appends base + the offsets of the set bits of a block's mask to out from
// out[count] on, and returns the new count. Most blocks hold at most Written
// places (two for an exclusive's F7 and the next one's F0, or a message's
// status bytes; one for lists as sparse as the turns in random bytes): those
// are written whatever their number (those past the count are overwritten
// later) and counted as they are found, so that the common case neither
// branches on the number nor counts the bits (the x86-64 baseline has no
// instruction for that); a further place enters a loop. The caller gives
// room for Written places past the count.
template <int Written = 2>
[[gnu::always_inline]] inline std::size_t appendPlaces(std::uint32_t* out, std::size_t count,
                                                       std::size_t base, std::uint64_t bits) {
    static_assert(Written == 1 || Written == 2);
    constexpr std::uint64_t Top = std::uint64_t{1} << 63; // keeps the bit scan defined
    std::uint32_t* to = out + count;
    const auto first = static_cast<std::uint32_t>(base);
    to[0] = first + static_cast<std::uint32_t>(__builtin_ctzll(bits | Top));
    std::size_t found = bits != 0;
    bits &= bits - 1;
    if constexpr (Written == 2) {
        to[1] = first + static_cast<std::uint32_t>(__builtin_ctzll(bits | Top));
        found += bits != 0;
        bits &= bits - 1;
    }
    if (bits != 0) [[unlikely]] {
        do {
            to[found++] = first + static_cast<std::uint32_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
        } while (bits != 0);
    }
    return count + found;
}

} // namespace pennovar::kernels
