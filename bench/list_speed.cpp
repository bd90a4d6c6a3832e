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
#include "shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using pennovar::kernels::Set;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t Size = 64 * 1024 * 1024;
constexpr std::size_t ReadSize = 256 * 1024;
constexpr std::size_t Stretch = 16 * 1024;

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
    const volatile std::size_t kept = listed; // the listing is not left out
    (void)kept;
    return (both - copy) * 1e3 * (1024.0 * 1024 * 1024 / static_cast<double>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 9;
    // As the benchmarks' files of those shapes begin.
    const Bytes marked = bench_shapes::shaped(bench_shapes::Shape::Exclusives, Size);
    const Bytes random = bench_shapes::shaped(bench_shapes::Shape::Random, Size);
    std::printf("%-8s %28s %28s\n", "variant", "marks, exclusives (ms/GiB)",
                "turns, any bytes (ms/GiB)");
    for (const Set* set : pennovar::kernels::available()) {
        std::printf("%-8s %28.1f %28.1f\n", set->name,
                    millisecondsAGiB(marked, passes, set->listMarks),
                    millisecondsAGiB(random, passes, set->listTurns));
    }
}
