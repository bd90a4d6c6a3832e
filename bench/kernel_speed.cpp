// SPDX-License-Identifier: MIT
// The check sum's block kernel alone, per variant, on bytes in memory: its
// throughput over a long stretch of 7-bit data, of F0 bytes and of bytes of
// every value, and its time a call on stretches the length of an Electone
// message, where what each call costs beyond its blocks shows, and the
// padded form on the same stretches. Best of
// several passes, so that a loaded machine disturbs it least.
//   kernel_speed [PASSES]
#include "best_seconds.h"
#include "kernels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using pennovar::kernels::Set;
using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t size, std::uint8_t (*next)(std::mt19937&)) {
    std::mt19937 random(1);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = next(random);
    return bytes;
}

// The whole stretch, the kernel re-entered after each stop as its callers do.
double gigabytesPerSecond(const Set& set, const Bytes& bytes, int passes) {
    std::uint64_t sum = 0;
    const double seconds = bestSeconds(passes, [&] {
        std::size_t i = 0;
        while (i + 67 < bytes.size())
            i += std::max<std::size_t>(
                set.sumEscapes(bytes.data() + i, bytes.size() - i, bytes.size() - i, sum), 2);
    });
    return static_cast<double>(bytes.size()) / seconds / 1e9;
}

// Calls on stretches of 100 to 400 bytes, one after the other: the block
// form, or the padded form that also takes each stretch's last part block.
double nanosecondsACall(const Set& set, const Bytes& bytes, int passes, bool padded) {
    std::mt19937 random(2);
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at + 400 < bytes.size(); at += lengths.back())
        lengths.push_back(100 + random() % 301);
    std::uint64_t sum = 0;
    const double seconds = bestSeconds(passes, [&] {
        std::size_t at = 0;
        for (const std::size_t length : lengths) {
            if (padded)
                set.sumEscapesPadded(bytes.data() + at, length, sum);
            else
                set.sumEscapes(bytes.data() + at, length, length, sum);
            at += length;
        }
    });
    return seconds / static_cast<double>(lengths.size()) * 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 200;
    constexpr std::size_t Size = 256 * 1024; // about what one read brings
    const Bytes sevenBit =
        filled(Size, [](std::mt19937& r) { return static_cast<std::uint8_t>(r() & 0x7F); });
    const Bytes f0 = filled(Size, [](std::mt19937&) { return std::uint8_t{0xF0}; });
    const Bytes anyByte =
        filled(Size, [](std::mt19937& r) { return static_cast<std::uint8_t>(r()); });
    std::printf("%-8s %12s %12s %12s %22s %22s\n", "variant", "7-bit GB/s", "F0 GB/s", "any GB/s",
                "ns a call, 100-400 B", "padded, ns a call");
    for (const Set* set : pennovar::kernels::available()) {
        std::printf("%-8s %12.2f %12.2f %12.2f %22.1f %22.1f\n", set->name,
                    gigabytesPerSecond(*set, sevenBit, passes),
                    gigabytesPerSecond(*set, f0, passes), gigabytesPerSecond(*set, anyByte, passes),
                    nanosecondsACall(*set, sevenBit, passes, false),
                    nanosecondsACall(*set, sevenBit, passes, true));
    }
}
