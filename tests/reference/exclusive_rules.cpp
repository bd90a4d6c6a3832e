// SPDX-License-Identifier: MIT
#include "byte_steps.h"

namespace pennovar::reference {

// Applies the scan and check-sum rules to bytes in memory. scanExclusives first tallies every F0
// and F7, then walks the exclusives, where an F0 inside an open one is plain data and one without
// its F7 adds to starts alone. checkSum takes a single exclusive and counts positions as the
// session's step does, with local variables in place of the shared state.
ExclusiveTotals scanExclusives(std::span<const std::uint8_t> data) {
    const std::size_t size = data.size();
    ExclusiveTotals e;
    for (std::size_t k = 0; k < size; ++k) {
        e.f0 += data[k] == 0xF0;
        e.f7 += data[k] == 0xF7;
    }
    std::size_t i = 0;
    while (i < size) {
        if (data[i++] != 0xF0)
            continue;
        // i has already moved past the F0, so an F0 at offset 0 gives start 1.
        const std::uint64_t start = i;
        ++e.starts;
        std::uint64_t n = 0;
        bool closed = false;
        while (i < size) {
            ++n;
            if (data[i++] == 0xF7) {
                closed = true;
                break;
            }
        }
        if (closed) {
            ++e.ends;
            e.total += n;
            if (n > e.biggest) {
                e.biggest = n;
                e.biggestStart = start;
            }
        }
    }
    e.bytes = size;
    return e;
}

std::uint8_t checkSum(std::span<const std::uint8_t> ex) {
    const std::int64_t n = static_cast<std::int64_t>(ex.size()) - 1; // F7 at offset n
    const std::int64_t limit = n - 3;
    std::int64_t pos = 5; // SumPosition
    std::size_t at = 5;
    std::uint8_t sum = 0;
    // A span of five bytes or fewer never enters the loop and sums to 0.
    while (at < ex.size()) {
        std::uint8_t b = ex[at++];
        ++pos;
        if (pos > limit)
            return static_cast<std::uint8_t>((sum + b) & 0x7F);
        if (b >= 0x40 && at < ex.size()) {
            const std::uint8_t follower = ex[at++];
            ++pos;
            if (follower == 0x50)
                b = static_cast<std::uint8_t>((b & 0x3F) | 0x40);
            else if (follower == 0x60)
                b = static_cast<std::uint8_t>((b & 0x3F) | 0x80);
            else if (follower == 0x70)
                b = static_cast<std::uint8_t>((b & 0x3F) | 0xC0);
            else {
                --at;
                --pos;
            }
        }
        sum = static_cast<std::uint8_t>((sum + b) & 0x7F);
    }
    return sum;
}

} // namespace pennovar::reference
