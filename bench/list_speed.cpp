// SPDX-License-Identifier: MIT
// The scan's listers alone, per variant, fed as the scan feeds them: 256 KiB
// copied into a read buffer (as one read brings), then listed in stretches
// of 16 KiB. Marks over exclusives of 10 to 400 bytes of 7-bit data, turns
// over bytes of every value; 64 MiB of each, so that no branch sees the same
// bytes twice in a pass. Prints the milliseconds a GiB beyond the copy, the
// best of several passes, so that a loaded machine disturbs it least.
//   list_speed [PASSES]
#include "best_seconds.h"
#include "kernels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using pennovar::kernels::Set;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t Size = 64 * 1024 * 1024;
constexpr std::size_t ReadSize = 256 * 1024;
constexpr std::size_t Stretch = 16 * 1024;

Bytes exclusives() {
    std::mt19937 random(1);
    Bytes bytes;
    bytes.reserve(Size + 400);
    while (bytes.size() < Size) {
        const std::size_t size = 10 + random() % 391;
        bytes.push_back(0xF0);
        for (std::size_t k = 2; k < size; ++k)
            bytes.push_back(static_cast<std::uint8_t>(random() & 0x7F));
        bytes.push_back(0xF7);
    }
    bytes.resize(Size);
    return bytes;
}

Bytes anyBytes() {
    std::mt19937 random(2);
    Bytes bytes(Size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Milliseconds a GiB of `lister` beyond the copy into the read buffer.
double millisecondsAGiB(const Bytes& bytes, int passes,
                        std::size_t (*lister)(const std::uint8_t*, std::size_t, bool,
                                              std::uint32_t*)) {
    Bytes buffer(ReadSize + pennovar::kernels::Chunk);
    std::vector<std::uint32_t> places(Stretch + pennovar::kernels::Chunk);
    std::size_t listed = 0;
    const auto copyAnd = [&](bool list) {
        for (std::size_t read = 0; read < bytes.size(); read += ReadSize) {
            std::memcpy(buffer.data(), bytes.data() + read, ReadSize);
            for (std::size_t at = 0; list && at < ReadSize; at += Stretch)
                listed += lister(buffer.data() + at, Stretch, false, places.data());
            listed += buffer[0]; // keeps the copy
        }
    };
    const double copy = bestSeconds(passes, [&] { copyAnd(false); });
    const double both = bestSeconds(passes, [&] { copyAnd(true); });
    if (listed == 0)
        std::puts("");
    return (both - copy) * 1e3 * (1024.0 * 1024 * 1024 / static_cast<double>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 9;
    const Bytes marked = exclusives();
    const Bytes random = anyBytes();
    std::printf("%-8s %28s %28s\n", "variant", "marks, exclusives (ms/GiB)",
                "turns, any bytes (ms/GiB)");
    for (const Set* set : pennovar::kernels::available()) {
        std::printf("%-8s %28.1f %28.1f\n", set->name,
                    millisecondsAGiB(marked, passes, set->listMarks),
                    millisecondsAGiB(random, passes, set->listTurns));
    }
}
